/*
 * Hands a program class to GDK when the default display exists and is an X11 one; a build without
 * X11 support compiles an empty body.
 */
#include "platform/ui/gtk/GtkProgramClass.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace vellora::platform {

void setX11ProgramClass([[maybe_unused]] const char* programClass) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
        gdk_x11_display_set_program_class(display, programClass);
    }
#endif
}

}  // namespace vellora::platform
