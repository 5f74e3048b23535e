/*
 * Starts a private nginx process for a test and reads its behaviour back from the access log. The
 * constructor picks a port, writes a configuration for it, launches the binary and polls until a
 * TCP connection succeeds, repeating with another port if that fails. After construction port_ and
 * process_ describe a server that accepted a connection, and the accessors only derive paths, URLs
 * and counts from them and from folder_. The destructor stops the process before its folder is
 * removed.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ScratchFolder.h"

namespace vellora::test {

// Debian's nginx, run by the test without root: its own prefix, configuration and logs in
// a scratch folder, listening on 127.0.0.1 at a free port above 20000. The access log
// holds one line per request: "<connection> <session reused> <protocol> <uri> <status>",
// so tests can count TLS connections.
class NginxServer {
  public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";
    // Checks only that the binary exists, so a test can ask before constructing a server, which
    // throws when nginx does not start.
    static bool available() { return std::filesystem::exists(kBinary); }

    // servers: the server blocks of the http block, "@PORT@" standing for the port and
    // "@DIR@" for the scratch folder (which also serves "@DIR@/www").
    explicit NginxServer(const std::string& servers) {
        std::filesystem::create_directories(folder_ / "www");
        std::filesystem::create_directories(folder_ / "tmp");
        std::mt19937 random(std::random_device{}());
        for (int attempt = 0; attempt < 20 && !process_; ++attempt) {
            // The remainder is 0 to 39999, so ports run from 20000 to 59999: a random value of
            // 123456 leaves 3456 and gives port 23456. A busy port also uses up one of the 20
            // attempts.
            const int port = 20000 + static_cast<int>(random() % 40000);
            if (!isFree(port)) {
                continue;
            }
            // The temporary stream closes at the end of this statement, so the whole file is on
            // disk before nginx reads it. It is rewritten on each attempt because the port is part
            // of the text.
            std::ofstream(folder_ / "nginx.conf") << configuration(servers, port);
            // The -e option sends messages from before the configuration is read to the same
            // error.log, which the exception below quotes.
            auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
                kBinary, "-p", folder_.path().string(), "-e", (folder_ / "error.log").string(),
                "-c", (folder_ / "nginx.conf").string()});
            if (waitForListener(port, *process)) {
                port_ = port;
                process_ = std::move(process);
            }
        }
        // The log has to travel in the message: the throw destroys folder_ and the file with it.
        if (!process_) {
            std::ifstream log(folder_ / "error.log");
            std::stringstream text;
            text << log.rdbuf();
            throw std::runtime_error("nginx did not start: " + text.str());
        }
    }
    ~NginxServer() {
        if (process_) {
            process_->terminate();
            process_->finish(std::chrono::seconds(5));
        }
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        // The scheme is fixed, so the server block must listen with ssl. The path needs its
        // leading slash.
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    const ScratchFolder& folder() const { return folder_; }
    std::filesystem::path www() const { return folder_ / "www"; }

    // Reads the file afresh on each call and gives an empty list if it does not exist. nginx logs
    // a request when it ends, so a line may appear slightly after the client has the response.
    std::vector<std::string> accessLog() const {
        std::ifstream log(folder_ / "access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Distinct connections that served requests, by nginx's connection serial number.
    std::size_t connectionsUsed() const {
        std::set<std::string> serials;
        for (const auto& line : accessLog()) {
            // The serial is the text before the first space: lines starting "3 ", "3 " and "4 "
            // leave the set {3, 4}, so the count is 2.
            serials.insert(line.substr(0, line.find(' ')));
        }
        return serials.size();
    }

  private:
    static bool isFree(int port) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // Binding without listening is enough to learn whether the port is taken; closing the
        // probe releases it for nginx.
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return free;
    }

    static bool waitForListener(int port, ChildProcess& process) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            const bool up =
                ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            // The probe closes without sending a request, so it adds no line to the access log.
            if (up) {
                return true;
            }
            if (!process.running()) {
                return false;  // the port was taken after all, or the configuration is bad
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string configuration(std::string servers, int port) const {
        const std::string dir = folder_.path().string();
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"@PORT@", std::to_string(port)}, {"@DIR@", dir}}) {
            // Searches from the start after each replacement, so a replacement must not contain
            // its own marker. With port 23456, "listen @PORT@ ssl" becomes "listen 23456 ssl".
            for (std::size_t at; (at = servers.find(from)) != std::string::npos;) {
                servers.replace(at, from.size(), to);
            }
        }
        // Without daemon and master process, the launched process is the server itself, so
        // running() and terminate() act on it directly. The temporary paths replace built-in
        // defaults that an ordinary user may be unable to write.
        return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir +
               "/nginx.pid;\nerror_log " + dir +
               "/error.log warn;\nevents { worker_connections 128; }\nhttp {\n"
               "  log_format connections '$connection $ssl_session_reused $server_protocol "
               "$request_uri $status';\n  access_log " +
               dir + "/access.log connections;\n  client_body_temp_path " + dir +
               "/tmp;\n  proxy_temp_path " + dir + "/tmp;\n  fastcgi_temp_path " + dir +
               "/tmp;\n  uwsgi_temp_path " + dir + "/tmp;\n  scgi_temp_path " + dir +
               "/tmp;\n  keepalive_requests 10000;\n  types { text/plain txt; "
               "application/json json; application/octet-stream bin; }\n" +
               servers + "\n}\n";
    }

    // Declared before process_ so that it is destroyed after it.
    ScratchFolder folder_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vellora::test
