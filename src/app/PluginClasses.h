#pragma once

namespace vellora {

// Registers every plug-in class this program ships, by class name.
void registerPluginClasses();

}  // namespace vellora
