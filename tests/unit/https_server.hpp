#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for tests, with a certificate authority made on the spot.
// It answers one request per connection, one connection at a time, and records every request it reads.
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quor::test {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

struct Identity {
    KeyPtr key;
    CertPtr cert;
};

// A fresh CA whose certificate is written to a PEM file, ready to hand to a client as its trust anchor.
class Authority {
public:
    Authority();
    ~Authority();
    Authority(const Authority&) = delete;
    Authority& operator=(const Authority&) = delete;

    const std::string& ca_file() const { return ca_file_; }
    // A server certificate for the IP address 127.0.0.1, signed by this CA.
    Identity issue_localhost() const;

private:
    Identity ca_;
    std::string ca_file_;
};

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::vector<std::string> parts{};    // the body, written one part at a time
    bool chunked = false;                // chunked framing instead of a content-length
    std::chrono::milliseconds pause{0};  // before every part after the first
    std::size_t repeat = 1;              // the parts sent this many times over, for large bodies held once
};

class HttpsServer {
public:
    using Handler = std::function<Reply(const ReceivedRequest&)>;

    HttpsServer(const Identity& identity, Handler handler);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<ReceivedRequest> requests() const;

private:
    void serve();
    void answer(int socket);
    void send_reply(SSL* ssl, const Reply& reply);
    bool wait(std::chrono::milliseconds pause);  // false once the server is stopping

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

// A local port where nothing listens: connecting to it is refused. Held for the object's lifetime.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace quor::test
