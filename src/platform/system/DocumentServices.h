#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellora::platform {

// Hands a document to the desktop: a mail with it attached, a print job, or another
// application chosen by the user. Each operation goes through a replaceable handler so
// tests record the request instead of opening dialogs. Main thread only.
class DocumentServices {
  public:
    struct Mail {
        std::string subject;
        std::filesystem::path attachment;
        std::string attachmentType;
        std::string attachmentName;
    };
    struct PrintJob {
        std::filesystem::path file;
        std::optional<std::string> password;
        std::string jobName;
        bool duplexLongEdge = true;
        bool showsPageRange = true;
    };
    struct OpenWith {
        std::filesystem::path file;
        std::string contentType;
    };

    using MailHandler = std::function<void(const Mail&)>;
    using PrintHandler = std::function<void(const PrintJob&)>;
    // The completion runs once the chooser is gone, whatever was chosen.
    using OpenWithHandler = std::function<void(const OpenWith&, std::function<void()> done)>;

    // With "xdg-email" on PATH it runs with the attachment; otherwise the desktop's
    // mail handler gets a "mailto:" with the subject through Application::openURL.
    static void composeMail(const Mail& mail);
    // GTK's print dialog; pages are drawn by the platform PDF renderer.
    static void printDocument(const PrintJob& job);
    // GTK's application chooser for the content type; the chosen one opens the file.
    static void openWith(const OpenWith& request, std::function<void()> done);
    // Prints into a PDF file without a dialog (the same pages the printer gets); false
    // when the document does not open or GTK fails.
    static bool printToFile(const PrintJob& job, const std::filesystem::path& output);
    // Takes down a print dialog still shown (cancelled); nothing when none is.
    static void dismissPrintDialog();

    // The argument list "xdg-email" runs with, and the fallback address.
    static std::vector<std::string> mailCommand(const Mail& mail);
    static std::string mailtoURL(const Mail& mail);

    // Replace the real operations; empty restores them.
    static void setMailHandlerForTesting(MailHandler handler);
    static void setPrintHandlerForTesting(PrintHandler handler);
    static void setOpenWithHandlerForTesting(OpenWithHandler handler);
};

}  // namespace vellora::platform
