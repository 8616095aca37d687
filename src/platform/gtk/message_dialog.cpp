#include "platform/gtk/message_dialog.h"

#include <gtk/gtk.h>

namespace dorvexa::platform::gtk {
namespace {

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

struct PendingAnswer {
    std::function<void(bool)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    const bool accepted = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
    // Disconnect first: destroying the dialog would answer once more (DELETE_EVENT).
    g_signal_handlers_disconnect_by_data(dialog, data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    auto on_answer = std::move(pending->on_answer);
    delete pending;
    if (on_answer)
        on_answer(accepted);
}

}  // namespace

void present_message_dialog(const MessageDialog& spec,
                            std::function<void(bool accepted)> on_answer) {
    // Text is given as a plain string, never as markup: update notes come from a server.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(spec.kind),
                                               spec.ok_label ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK,
                                               "%s", spec.message.c_str());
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
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace dorvexa::platform::gtk
