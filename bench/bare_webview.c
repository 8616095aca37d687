/* The smallest WebKitGTK program that does what the client does at start-up, to measure the
 * client against: a transparent, undecorated 500 x 384 window above the others, centred,
 * showing the splash page from a file; a hidden 1280 x 800 window loading the main address;
 * once that has finished, the splash hides and the main window shows.
 *
 *   bare_webview [--no-compositing] SPLASH_FILE MAIN_URL [CERT_FILE HOST...]
 *
 * --no-compositing turns the engine's accelerated compositing off in both views, as the client
 * does, so that the two are compared on the same engine settings. CERT_FILE is trusted for each
 * HOST (the local test server). Prints, on standard output,
 * "splash-finished T" and "main-finished T" with T the CLOCK_MONOTONIC time in seconds. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static GtkWidget* splash_window;
static GtkWidget* main_window;

static double monotonic_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void on_splash_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_FINISHED) {
        printf("splash-finished %.6f\n", monotonic_seconds());
        fflush(stdout);
    }
}

static gboolean main_failed;

static gboolean on_main_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                               GError* error, gpointer data) {
    (void)view;
    (void)event;
    (void)data;
    fprintf(stderr, "main load failed: %s: %s\n", uri, error->message);
    main_failed = TRUE;
    return TRUE;
}

static void on_main_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_STARTED)
        main_failed = FALSE;
    if (event != WEBKIT_LOAD_FINISHED || main_failed)
        return;
    gtk_widget_hide(splash_window);
    gtk_window_present(GTK_WINDOW(main_window));
    printf("main-finished %.6f\n", monotonic_seconds());
    fflush(stdout);
}

static GtkWidget* web_window(WebKitWebView* view, int width, int height) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    return window;
}

static void apply_settings(WebKitWebView* view, gboolean no_compositing) {
    if (no_compositing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

int main(int argc, char** argv) {
    gboolean no_compositing = argc > 1 && g_strcmp0(argv[1], "--no-compositing") == 0;
    if (no_compositing) {
        argv[1] = argv[0];
        argv++;
        argc--;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: %s [--no-compositing] SPLASH_FILE MAIN_URL [CERT_FILE HOST...]\n",
                argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc >= 5) {
        GError* error = NULL;
        GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[3], &error);
        if (!cert) {
            fprintf(stderr, "certificate: %s\n", error->message);
            return 1;
        }
        for (int i = 4; i < argc; i++)
            webkit_web_context_allow_tls_certificate_for_host(context, cert, argv[i]);
    }

    WebKitWebView* splash_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    apply_settings(splash_view, no_compositing);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(splash_view, &clear);
    splash_window = web_window(splash_view, 500, 384);
    gtk_window_set_decorated(GTK_WINDOW(splash_window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(splash_window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(splash_window), TRUE);
    GdkScreen* screen = gtk_widget_get_screen(splash_window);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    if (rgba)
        gtk_widget_set_visual(splash_window, rgba);
    gtk_widget_set_app_paintable(splash_window, TRUE);
    g_signal_connect(splash_view, "load-changed", G_CALLBACK(on_splash_load), NULL);
    gchar* splash_uri = g_filename_to_uri(argv[1], NULL, NULL);
    webkit_web_view_load_uri(splash_view, splash_uri);
    g_free(splash_uri);
    gtk_widget_show_all(splash_window);
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    gtk_window_move(GTK_WINDOW(splash_window), area.x + (area.width - 500) / 2,
                    area.y + (area.height - 384) / 2);

    WebKitWebView* main_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    apply_settings(main_view, no_compositing);
    main_window = web_window(main_view, 1280, 800);
    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_load), NULL);
    g_signal_connect(main_view, "load-failed", G_CALLBACK(on_main_failed), NULL);
    webkit_web_view_load_uri(main_view, argv[2]);
    gtk_widget_show(GTK_WIDGET(main_view));

    gtk_main();
    return 0;
}
