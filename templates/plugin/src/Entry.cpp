// The object's entry point: the classes it brings to the vellora program.
#include "@PLUGIN_CLASS@.h"
#include "shell/VLRPluginModule.h"

VELLORA_PLUGIN(registrar) {
    registrar.registerClass<@PLUGIN_CLASS@>("@PLUGIN_CLASS@");
}
