#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LogCapture.h"
#include "ScriptedWebViewEngine.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Application.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRViewController.h"

namespace vellora::test {

// A fresh application bundle and sandbox home for each test, the scripted engine
// registered as the default web view engine, and a clean simulated application.
class ShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = processRoot() / std::to_string(counter++);
        std::filesystem::create_directories(bundle() / "www");
        writeFile("www/index.html", "<html></html>");
        writeInfo("");
        writeConfig("");
        platform::Bundle::setMainBundlePath(bundle());
        platform::Sandbox::setCurrent(root_ / "home");
        platform::Application::shared().resetForTesting();
        platform::Timer::setTimeScale(1.0);
        VLRPluginClasses::registerClass<ScriptedWebViewEngine>("VLRWebViewEngine");
    }

    void TearDown() override {
        platform::Application::shared().resetForTesting();
        platform::Timer::setTimeScale(1.0);
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    std::filesystem::path bundle() const { return root_ / "bundle"; }

    // The folder of every test's folder in this process, removed at exit: a web view's
    // network process may create its data folders in a home after the test has ended.
    static const std::filesystem::path& processRoot() {
        // Never freed, so the exit handler can still read it.
        static const auto* root = [] {
            auto* path = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                                   ("vellora-shell-" + std::to_string(::getpid())));
            static const pid_t owner = ::getpid();
            std::atexit([] {
                // A forked child that exits leaves its parent's folders alone.
                if (::getpid() == owner) {
                    std::error_code error;
                    std::filesystem::remove_all(processRoot(), error);
                }
            });
            return path;
        }();
        return *root;
    }

    void writeFile(const std::string& relativePath, const std::string& content) {
        const auto path = bundle() / relativePath;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    // The body of the information list's top dictionary.
    void writeInfo(const std::string& entries) {
        writeFile("Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>org.example.test</string>"
                  "<key>CFBundleExecutable</key><string>TestApp</string>" +
                      entries + "</dict></plist>");
        platform::Bundle::setMainBundlePath(bundle());  // forget what was read
    }

    // The body of config.xml's widget element.
    void writeConfig(const std::string& body) {
        writeFile("config.xml", "<?xml version=\"1.0\"?><widget>" + body + "</widget>");
    }

    template <typename Controller = VLRViewController>
    std::shared_ptr<Controller> loadController() {
        auto controller = VLRViewController::create<Controller>();
        controller->view();
        return controller;
    }

    static ScriptedWebViewEngine& engineOf(const std::shared_ptr<VLRViewController>& controller) {
        auto engine = std::dynamic_pointer_cast<ScriptedWebViewEngine>(controller->webViewEngine());
        EXPECT_NE(engine, nullptr);
        return *engine;
    }

  private:
    std::filesystem::path root_;
};

}  // namespace vellora::test
