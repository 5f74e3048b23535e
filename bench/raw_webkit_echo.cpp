// The physical limit of a page talking to native code on this machine: a bare GTK 4
// window with a WebKitGTK web view and nothing of ours. The page posts text to the
// message handler "rawEcho"; the answer goes straight back into the page as a callback
// script, or with --reply as the reply to the posted message, which the page awaits as
// the promise postMessage returns. The page posts its measurements to "rawReport"; they are printed
// on standard output, one line each. "first page loaded" is printed when the first page has
// finished loading.
//
//   raw_webkit_echo URL [--allow-file-access] [--exit-on-load] [--reply]
//
// --allow-file-access lets pages on file URLs fetch other file URLs.
// --exit-on-load ends the program right after "first page loaded".
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Program {
    GMainLoop* loop = nullptr;
    WebKitWebView* view = nullptr;
    bool exitOnLoad = false;
    bool loaded = false;
};

// The posted text as a single-quoted script literal. The text is JSON, so it has no raw
// line breaks; only quotes and backslashes need escaping.
std::string quoted(const char* text) {
    std::string out;
    out.reserve(std::strlen(text) + 16);
    out += '\'';
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '\'') {
            out += '\\';
        }
        out += *p;
    }
    out += '\'';
    return out;
}

void onEcho(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* program = static_cast<Program*>(data);
    char* text = jsc_value_to_string(value);
    const std::string script = "rawEchoReply(" + quoted(text) + ")";
    g_free(text);
    webkit_web_view_evaluate_javascript(program->view, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

gboolean onEchoWithReply(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer) {
    char* text = jsc_value_to_string(value);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void onReport(WebKitUserContentManager*, JSCValue* value, gpointer) {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* program = static_cast<Program*>(data);
    if (event != WEBKIT_LOAD_FINISHED || program->loaded) {
        return;
    }
    program->loaded = true;
    std::printf("first page loaded\n");
    std::fflush(stdout);
    if (program->exitOnLoad) {
        g_main_loop_quit(program->loop);
    }
}

gboolean onTerminate(gpointer data) {
    g_main_loop_quit(static_cast<Program*>(data)->loop);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: raw_webkit_echo URL [--allow-file-access] [--exit-on-load] [--reply]\n");
        return 2;
    }
    Program program;
    bool allowFileAccess = false;
    bool reply = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--allow-file-access") == 0) {
            allowFileAccess = true;
        } else if (std::strcmp(argv[i], "--reply") == 0) {
            reply = true;
        } else if (std::strcmp(argv[i], "--exit-on-load") == 0) {
            program.exitOnLoad = true;
        } else {
            std::fprintf(stderr, "raw_webkit_echo: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!gtk_init_check()) {
        std::fprintf(stderr, "raw_webkit_echo: no display (try xvfb-run)\n");
        return 1;
    }
    program.loop = g_main_loop_new(nullptr, FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (reply) {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "rawEcho",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::rawEcho",
                         G_CALLBACK(onEchoWithReply), &program);
    } else {
        webkit_user_content_manager_register_script_message_handler(content, "rawEcho", nullptr);
        g_signal_connect(content, "script-message-received::rawEcho", G_CALLBACK(onEcho), &program);
    }
    webkit_user_content_manager_register_script_message_handler(content, "rawReport", nullptr);
    g_signal_connect(content, "script-message-received::rawReport", G_CALLBACK(onReport), &program);

    WebKitSettings* settings = webkit_settings_new();
    if (allowFileAccess) {
        webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    }
    program.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                                content, "settings", settings, nullptr));
    g_signal_connect(program.view, "load-changed", G_CALLBACK(onLoadChanged), &program);

    // The same size as the product's default phone window.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(program.view));
    gtk_window_present(GTK_WINDOW(window));

    g_unix_signal_add(SIGTERM, onTerminate, &program);
    g_unix_signal_add(SIGINT, onTerminate, &program);
    webkit_web_view_load_uri(program.view, argv[1]);
    g_main_loop_run(program.loop);

    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(settings);
    g_object_unref(content);
    g_main_loop_unref(program.loop);
    return 0;
}
