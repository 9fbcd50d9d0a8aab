/*
 * Fetches a body over HTTPS with libsoup and hands it to the caller's handlers chunk by chunk,
 * blocking the calling thread until it ends. The session is made at the first fetch and reused
 * until it is closed; redirects are followed by hand so that each new address passes the HTTPS
 * check. A certificate the system store refuses gets a second check against the extra authorities,
 * if a file of them was given. One cancellable is shared by all fetches.
 */
#include "framework/updater/https.hpp"

#include <libsoup/soup.h>

#include <vector>

namespace tolvex::updater {
namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Owns one reference and drops it when the scope ends, which covers the many early returns of a
// fetch.
template <class T>
struct GObjectPtr {
  T* p = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* v) : p(v) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
  T* get() const { return p; }
};

// Pass &e to a GLib call as its error slot; a new one is needed for each call, as GLib expects the
// slot to be null.
struct ErrorPtr {
  GError* e = nullptr;
  ~ErrorPtr() {
    if (e) g_error_free(e);
  }
  std::string text() const { return e ? e->message : "unknown error"; }
};

bool has_https_scheme(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  return scheme && g_ascii_strcasecmp(scheme, "https") == 0 && host && *host;
}

}  // namespace

bool is_https_url(std::string_view url) {
  // GLib needs a terminated string, which a string_view doesn't promise.
  std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  bool ok = has_https_scheme(uri);
  g_uri_unref(uri);
  return ok;
}

struct HttpsClient::Impl {
  std::string extra_ca_file;
  std::string user_agent;
  GCancellable* cancellable = g_cancellable_new();
  SoupSession* session = nullptr;
  GTlsDatabase* extra_ca = nullptr;
  bool extra_ca_loaded = false;

  ~Impl() {
    if (session) g_object_unref(session);
    if (extra_ca) g_object_unref(extra_ca);
    g_object_unref(cancellable);
  }

  // Prepares what a fetch needs and does nothing when it is already there. If the authorities'
  // file can't be loaded, extra_ca_loaded stays false, so the next fetch tries the file again.
  Status ensure_session() {
    if (!extra_ca_loaded && !extra_ca_file.empty()) {
      ErrorPtr error;
      extra_ca = g_tls_file_database_new(extra_ca_file.c_str(), &error.e);
      if (!extra_ca) return fail("Could not load the trusted authorities: " + error.text());
    }
    extra_ca_loaded = true;
    if (!session) {
      // The timeouts bound a silent connection, not the whole transfer: a long download goes on as
      // long as data keeps coming.
      session = soup_session_new_with_options("timeout", kIoTimeoutSeconds, "idle-timeout", kIoTimeoutSeconds,
                                              "user-agent", user_agent.c_str(), nullptr);
      // The body is taken as sent, so Content-Length, progress and the signed bytes agree.
      soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
    }
    return {};
  }

  // The system store refused the certificate; the extra authorities may vouch for it, for this
  // host, with no other fault.
  static gboolean accept_certificate(SoupMessage* msg, GTlsCertificate* peer, GTlsCertificateFlags,
                                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Without extra authorities the system store's refusal stands.
    if (!self->extra_ca) return FALSE;
    GUri* uri = soup_message_get_uri(msg);
    int port = g_uri_get_port(uri);
    // The identity ties the check to the host of this message, so a certificate for another host
    // is refused even when its chain is good. An address without a port gives -1, which becomes
    // 443.
    GObjectPtr<GSocketConnectable> identity(
        g_network_address_new(g_uri_get_host(uri), static_cast<guint16>(port > 0 ? port : 443)));
    GTlsCertificateFlags flags = g_tls_database_verify_chain(
        self->extra_ca, peer, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(), nullptr,
        G_TLS_DATABASE_VERIFY_NONE, self->cancellable, nullptr);
    // An error while the chain is built also sets a flag, so it counts as a refusal.
    return flags == 0;
  }
};

HttpsClient::HttpsClient(std::string extra_ca_file, std::string user_agent)
    : impl_(std::make_unique<Impl>()) {
  impl_->extra_ca_file = std::move(extra_ca_file);
  impl_->user_agent = std::move(user_agent);
}

HttpsClient::~HttpsClient() = default;

// May be called from another thread to end a blocked fetch. The cancellable stays cancelled, so
// later fetches on this client fail as well.
void HttpsClient::cancel() {
  g_cancellable_cancel(impl_->cancellable);
}

// The loaded authorities are kept, and the next fetch makes a new session. Not to be called during
// a fetch, which uses the session without a lock.
void HttpsClient::close() {
  if (impl_->session) g_object_unref(impl_->session);
  impl_->session = nullptr;
}

Status HttpsClient::get(const std::string& url, std::string_view what, const Handlers& handlers) {
  auto fetch_failed = [what](std::string_view detail) {
    std::string text = "Could not fetch ";
    text.append(what).append(": ").append(detail);
    return fail(std::move(text));
  };
  if (!is_https_url(url))
    return fail("The address of " + std::string(what) + " is not an HTTPS address: " + url);
  if (Status s = impl_->ensure_session(); !s) return s;

  std::string current = url;
  // Each pass sends one request. hop counts the redirects followed so far: with a limit of 5, the
  // sixth redirect fails.
  for (int hop = 0;; ++hop) {
    GObjectPtr<SoupMessage> msg(soup_message_new(SOUP_METHOD_GET, current.c_str()));
    if (!msg.get()) return fetch_failed("the address is invalid: " + current);
    // Redirects are followed here, so that none leads to plain HTTP.
    soup_message_add_flags(msg.get(), SOUP_MESSAGE_NO_REDIRECT);
    g_signal_connect(msg.get(), "accept-certificate", G_CALLBACK(Impl::accept_certificate), impl_.get());

    ErrorPtr error;
    GObjectPtr<GInputStream> body(soup_session_send(impl_->session, msg.get(), impl_->cancellable, &error.e));
    if (!body.get()) return fetch_failed(error.text());

    guint status = soup_message_get_status(msg.get());
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg.get());
    // True for every 3xx status, so a 304 without a Location also ends here as a failure.
    if (SOUP_STATUS_IS_REDIRECTION(status)) {
      const char* location = soup_message_headers_get_one(headers, "Location");
      if (!location)
        return fetch_failed("the server answered " + std::to_string(status) + " with no Location");
      if (hop >= kMaxRedirects) return fetch_failed("too many redirects");
      ErrorPtr uri_error;
      char* next = g_uri_resolve_relative(current.c_str(), location, G_URI_FLAGS_NONE, &uri_error.e);
      if (!next) return fetch_failed(std::string("the server redirected to an invalid address: ") + location);
      current = next;
      g_free(next);
      if (!is_https_url(current))
        return fetch_failed("the server redirected to an address that is not HTTPS: " + current);
      continue;
    }
    if (status != SOUP_STATUS_OK) {
      const char* reason = soup_message_get_reason_phrase(msg.get());
      std::string answer = std::to_string(status);
      // The phrase can be empty, as HTTP/2 sends none; the text is then just the number.
      if (reason && *reason) answer.append(" ").append(reason);
      return fetch_failed("the server answered " + answer);
    }

    // Stays empty for a chunked body, for example, and the length check at the end is then left
    // out.
    std::optional<std::uint64_t> length;
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
    // Runs once, for the final answer only, never for a redirect. A failure from either handler
    // ends the fetch and is returned unchanged.
    if (Status s = handlers.on_start(length); !s) return s;

    std::vector<char> buf(kReadChunk);
    std::uint64_t total = 0;
    for (;;) {
      ErrorPtr read_error;
      gssize n = g_input_stream_read(body.get(), buf.data(), buf.size(), impl_->cancellable, &read_error.e);
      if (n < 0) {
        // A body cut short of its announced length leaves the loop here, so that the check below
        // can report the byte counts: 1000 of 4096, say.
        if (length && g_error_matches(read_error.e, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT)) break;
        return fetch_failed(read_error.text());
      }
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // The view points into buf, which the next read overwrites, so a handler must copy what it
      // wants to keep.
      if (Status s = handlers.on_chunk(std::string_view(buf.data(), static_cast<std::size_t>(n))); !s)
        return s;
    }
    g_input_stream_close(body.get(), nullptr, nullptr);
    if (length && total != *length)
      return fetch_failed("the transfer ended early, after " + std::to_string(total) + " of " +
                          std::to_string(*length) + " bytes");
    return {};
  }
}

}  // namespace tolvex::updater
