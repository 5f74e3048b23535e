#pragma once

namespace vellora::platform {

// Names the program's class on the X11 display GTK runs on (the second half of
// WM_CLASS); does nothing on other displays. Kept apart: X11's headers define macros
// that clash with the UI model's names.
void setX11ProgramClass(const char* programClass);

}  // namespace vellora::platform
