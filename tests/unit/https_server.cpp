#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace quor::test {
namespace {

// Throws, so a failed setup step aborts the test with that step named.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test TLS setup failed: ") + what);
}

KeyPtr make_key() {
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key");
    return key;
}

// `issuer` null: self-signed. Extensions are added in order, so a subject key id must precede an authority key id.
CertPtr make_cert(EVP_PKEY* key, const char* common_name, const Identity* issuer,
                  std::initializer_list<std::pair<int, const char*>> extensions) {
    // Atomic and shared by all calls, so each certificate made in this process gets its own
    // serial, even when made from several threads.
    static std::atomic<long> serial = 1;
    CertPtr cert(X509_new(), X509_free);
    X509* x = cert.get();
    require(x != nullptr, "certificate");
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    // Valid from one hour before now until one day after.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // In the self-signed case the certificate is its own issuer: for the issuer name, for the
    // extension context and, below, for choosing the signing key.
    X509* issuer_cert = issuer ? issuer->cert.get() : x;
    X509_set_issuer_name(x, X509_get_subject_name(issuer_cert));
    for (const auto& [nid, value] : extensions) {
        X509V3_CTX ctx;
        // The context names the issuer certificate so that an authority key identifier can copy
        // the issuer's subject key identifier.
        X509V3_set_ctx(&ctx, issuer_cert, x, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        require(ext != nullptr && X509_add_ext(x, ext, -1) == 1, "extension");
        // X509_add_ext stores a copy, so this extension must still be freed here.
        X509_EXTENSION_free(ext);
    }
    require(X509_sign(x, issuer ? issuer->key.get() : key, EVP_sha256()) > 0, "signature");
    return cert;
}

// Without partial-write mode, one SSL_write sends everything or fails. Empty data counts as sent
// and makes no call.
bool write_all(SSL* ssl, std::string_view data) {
    return data.empty() || SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
}

std::string_view trim_left(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Reads up to the blank line that ends the request head; the requests we serve have no body.
ReceivedRequest read_request(SSL* ssl, bool& complete) {
    std::string head;
    char buffer[4096];
    // Stops at the blank line or at 64 KiB; a read error, timeout or close ends it early and
    // leaves the head incomplete.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    ReceivedRequest request;
    const auto end = head.find("\r\n\r\n");
    complete = end != std::string::npos;
    if (!complete) return request;
    // Keeps the last header line's CRLF but drops the empty line, so the loop ends right after the
    // final header.
    std::string_view rest(head.data(), end + 2);
    bool first = true;
    while (!rest.empty()) {
        const auto eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        if (first) {
            // In "GET /check HTTP/1.1", the method runs up to the first space and the target lies
            // between the first and last spaces: "GET" and "/check".
            const auto a = line.find(' '), b = line.rfind(' ');
            request.method = line.substr(0, a);
            request.target = line.substr(a + 1, b - a - 1);
            first = false;
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            request.headers.emplace_back(line.substr(0, colon), trim_left(line.substr(colon + 1)));
        }
    }
    return request;
}

std::string reply_head(const Reply& reply) {
    // connection: close, because the server answers only one request per connection.
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Test\r\nconnection: close\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.chunked) {
        head += "transfer-encoding: chunked\r\n";
    } else if (reply.status != 204) {
        std::size_t length = 0;
        for (const auto& part : reply.parts) length += part.size();
        length *= reply.repeat;
        head += "content-length: " + std::to_string(length) + "\r\n";
    }
    return head + "\r\n";
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds a loopback socket to a free port and returns the port.
int bind_loopback(int socket) {
    // Port 0 lets the kernel choose a free port; getsockname then reads it back.
    sockaddr_in address = loopback(0);
    require(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    socklen_t size = sizeof address;
    require(getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
    return ntohs(address.sin_port);
}

}  // namespace

// The key is made first, so the certificate starts null and is filled in once the key exists.
Authority::Authority() : ca_{make_key(), CertPtr(nullptr, X509_free)} {
    ca_.cert = make_cert(ca_.key.get(), "Quor test CA", nullptr,
                         {{NID_basic_constraints, "critical,CA:TRUE"},
                          {NID_key_usage, "critical,keyCertSign,cRLSign"},
                          {NID_subject_key_identifier, "hash"}});
    // mkstemp fills in the X's and creates the file; the destructor removes it.
    char path[] = "/tmp/quor-test-ca-XXXXXX";
    const int fd = mkstemp(path);
    require(fd >= 0, "CA file");
    FILE* file = fdopen(fd, "w");
    require(file != nullptr, "CA file");
    const bool written = PEM_write_X509(file, ca_.cert.get()) == 1;
    // The file is closed before require can throw, so a failed write does not leak it.
    std::fclose(file);
    ca_file_ = path;
    require(written, "CA file");
}

Authority::~Authority() {
    std::remove(ca_file_.c_str());
}

Identity Authority::issue_localhost() const {
    Identity server{make_key(), CertPtr(nullptr, X509_free)};
    server.cert = make_cert(server.key.get(), "127.0.0.1", &ca_,
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_subject_alt_name, "IP:127.0.0.1"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_authority_key_identifier, "keyid:always"}});
    return server;
}

HttpsServer::HttpsServer(const Identity& identity, Handler handler)
    : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free), handler_(std::move(handler)) {
    require(context_ && SSL_CTX_use_certificate(context_.get(), identity.cert.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context_.get(), identity.key.get()) == 1,
            "server context");
    // A client that gives up mid-body must not kill the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // SOCK_CLOEXEC keeps the listener out of processes the client starts, such as the download
    // helper.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    port_ = bind_loopback(listener_);
    // A backlog of 16 lets concurrent clients wait in line while one connection is being answered.
    require(listen(listener_, 16) == 0, "listen");
    thread_ = std::thread([this] { serve(); });
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so wait()'s predicate cannot miss it between its check and its
        // sleep.
        stopping_ = true;
    }
    stopped_.notify_all();
    shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    // Joined before close, so the server thread never uses a closed or reused descriptor.
    thread_.join();
    close(listener_);
}

std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpsServer::serve() {
    for (;;) {
        // Any failure other than EINTR ends the loop; after the destructor's shutdown, that is how
        // the thread exits.
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) continue;
            return;
        }
        answer(connection);
        close(connection);
    }
}

void HttpsServer::answer(int socket) {
    const timeval limit{5, 0};  // a stuck client must not hang the test
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), SSL_free);
    // A failed handshake returns before anything is recorded, which is why the certificate test
    // sees no requests.
    if (!ssl || SSL_set_fd(ssl.get(), socket) != 1 || SSL_accept(ssl.get()) != 1) return;
    bool complete = false;
    ReceivedRequest request = read_request(ssl.get(), complete);
    if (!complete) return;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so even a request whose reply fails counts in
        // requests().
        requests_.push_back(request);
    }
    send_reply(ssl.get(), handler_(request));
    SSL_shutdown(ssl.get());
}

void HttpsServer::send_reply(SSL* ssl, const Reply& reply) {
    if (!write_all(ssl, reply_head(reply))) return;
    // Iterates parts × repeat times, cycling through parts with i % size; one part with repeat 64
    // means 64 writes of that same string.
    for (std::size_t i = 0; i < reply.parts.size() * reply.repeat; ++i) {
        if (i > 0 && !wait(reply.pause)) return;
        const std::string& part = reply.parts[i % reply.parts.size()];
        char size[32];
        // The chunk-size line is hex, so a 6-byte part is framed as "6\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        const bool sent = reply.chunked ? write_all(ssl, size + part + "\r\n") : write_all(ssl, part);
        if (!sent) return;
    }
    // The zero-size chunk ends a chunked body.
    if (reply.chunked) write_all(ssl, "0\r\n\r\n");
}

bool HttpsServer::wait(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    // The predicate returns true once stopping_ is set, so this yields false when woken for
    // shutdown and true when the pause simply ran out.
    return !stopped_.wait_for(lock, pause, [this] { return stopping_; });
}

ClosedPort::ClosedPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    require(socket_ >= 0, "socket");
    // Bound but never listening: the kernel refuses connections to it.
    port_ = bind_loopback(socket_);
}

ClosedPort::~ClosedPort() {
    // Closing the socket frees the port again.
    close(socket_);
}

}  // namespace quor::test
