#include "platform/gtk/message_dialog.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace dorvexa::platform::gtk {
namespace {

// What a dialog keeps besides its text: title bar, icon, buttons and margins, with room to spare.
constexpr int kDialogFrameHeight = 220;
constexpr int kMinTextHeight = 80;
constexpr int kTextWidthChars = 64;
constexpr int kMinTextWidthChars = 30;

GtkMessageType message_type(DialogKind kind) {
    switch (kind) {
        case DialogKind::warning:
            return GTK_MESSAGE_WARNING;
        case DialogKind::error:
            return GTK_MESSAGE_ERROR;
        case DialogKind::info:
            break;
    }
    return GTK_MESSAGE_INFO;
}

// The dialogs on the screen, main thread only. Kept so that a window shown later (the progress
// window floats above everything too) never covers a question that still waits for its answer.
std::vector<GtkWidget*>& open_dialogs() {
    static std::vector<GtkWidget*> dialogs;
    return dialogs;
}

struct PendingAnswer {
    std::function<void(bool)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    const bool accepted = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
    // Disconnect first: destroying the dialog would answer once more (DELETE_EVENT).
    g_signal_handlers_disconnect_by_data(dialog, data);
    auto& dialogs = open_dialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), GTK_WIDGET(dialog)), dialogs.end());
    gtk_widget_destroy(GTK_WIDGET(dialog));
    auto on_answer = std::move(pending->on_answer);
    delete pending;
    if (on_answer)
        on_answer(accepted);
}

// The height the text may take on the monitor the dialog opens on, so that the buttons stay
// on the screen however long the text is.
int text_height_limit() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr)
        return 400;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return std::max(kMinTextHeight, area.height - kDialogFrameHeight);
}

// The text with a zero-width space in every long run without a break: a label wraps such a run
// character by character, at a cost that grows with the square of its length.
std::string with_break_chances(const std::string& text) {
    constexpr int kLongestRun = 32;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    int run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool starts_char = (byte & 0xC0) != 0x80;
        if (starts_char) {
            if (byte == ' ' || byte == '\n' || byte == '\t') {
                run = 0;
            } else if (++run > kLongestRun) {
                out += "\u200B";
                run = 1;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The message in a scrolled area of bounded height: a long text scrolls instead of pushing the
// dialog past the monitor's edge.
GtkWidget* message_view(const std::string& message) {
    GtkWidget* label = gtk_label_new(with_break_chances(message).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kTextWidthChars);
    gtk_label_set_width_chars(GTK_LABEL(label), kMinTextWidthChars);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0F);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), text_height_limit());
    gtk_container_add(GTK_CONTAINER(scroller), label);
    return scroller;
}

}  // namespace

void present_message_dialog(const MessageDialog& spec,
                            std::function<void(bool accepted)> on_answer) {
    // Not modal: a dialog blocks only the worker that waits for its answer, and the windows
    // behind it stay usable. Text is given as a plain string, never as markup: update notes
    // come from a server.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(spec.kind),
                               spec.ok_label ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, nullptr);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), message_view(spec.message), TRUE, TRUE, 0);
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    if (spec.ok_label) {
        if (spec.cancel_label)
            gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label->c_str(),
                                  GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), spec.ok_label->c_str(), GTK_RESPONSE_ACCEPT);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // The splash floats above everything; a question must not hide behind it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                     new PendingAnswer{std::move(on_answer)});
    open_dialogs().push_back(dialog);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

void raise_open_dialogs() {
    for (GtkWidget* dialog : open_dialogs())
        if (GdkWindow* window = gtk_widget_get_window(dialog))
            gdk_window_raise(window);
}

}  // namespace dorvexa::platform::gtk
