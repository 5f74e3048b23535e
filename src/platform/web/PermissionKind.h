#pragma once

#include <string_view>

namespace vellora::platform {

// What a page asks the user to allow.
enum class PermissionKind { Notifications, Geolocation, Camera, Microphone, CameraAndMicrophone };

// A stable name, as kept with the user's answers.
constexpr std::string_view permissionKindName(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::Notifications:
            return "notifications";
        case PermissionKind::Geolocation:
            return "geolocation";
        case PermissionKind::Camera:
            return "camera";
        case PermissionKind::Microphone:
            return "microphone";
        case PermissionKind::CameraAndMicrophone:
            return "camera-and-microphone";
    }
    return "unknown";
}

}  // namespace vellora::platform
