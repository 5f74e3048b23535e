#pragma once

#include <optional>

namespace vellora::platform {

// What the desktop offers for sending a file on: a mail composer, printing, and an
// application to open PDF files with. Controls that need one are shown only where
// it exists. Tests set the answers; main thread only.
class SystemServices {
  public:
    // "xdg-email" is on PATH.
    static bool canSendMail();
    // GTK's print dialog can be shown: a display GTK can open.
    static bool canPrint();
    // An installed application opens "application/pdf".
    static bool canExportPdf();

    // Fixed answers for tests; nothing restores the real query.
    static void setCanSendMailForTesting(std::optional<bool> answer);
    static void setCanPrintForTesting(std::optional<bool> answer);
    static void setCanExportPdfForTesting(std::optional<bool> answer);
};

}  // namespace vellora::platform
