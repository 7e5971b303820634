/*
 * Posts one request with libcurl and returns the body of the answer. libcurl hands the body piece
 * by piece to Collect, which gathers it in a local Answer and ends the transfer when the limit
 * would be passed. The outcomes are then told apart in order: too large, transfer failed, wrong
 * HTTP status. Each call has its own handle; only the set-up in CurlReady is shared.
 */
#include "tools/sign/timestamp/tsa_http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace signtool {
namespace {

// A time-stamp token is a few kilobytes; an answer beyond this is no token.
constexpr std::size_t kMaxAnswer = 1024 * 1024;
constexpr long kConnectSeconds = 15;
// Covers the whole transfer, so the 15 seconds for connecting are part of these 60.
constexpr long kTotalSeconds = 60;

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global state, set up once for the program.
bool CurlReady() {
    // A static local is initialised once, even when threads race for it. A failed set-up is
    // remembered and not tried again.
    static const bool ready = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
        std::atexit(curl_global_cleanup);
        return true;
    }();
    return ready;
}

struct Answer {
    std::vector<std::uint8_t> body;
    bool too_large = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t bytes = size * count;
    // Tested before the insert, so the body never grows past 1048576 bytes; exactly that many
    // still pass. Returning fewer bytes than were given makes libcurl stop with a write error.
    if (answer->body.size() + bytes > kMaxAnswer) {
        answer->too_large = true;
        return 0;  // ends the transfer
    }
    answer->body.insert(answer->body.end(), data, data + bytes);
    return bytes;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> PostTimestampQuery(const std::string& url,
                                                           std::span<const std::uint8_t> query) {
    if (!CurlReady()) return base::Fail("libcurl cannot be set up");
    const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return base::Fail("libcurl cannot be set up");
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const char* header : {"Content-Type: application/timestamp-query", "Accept: application/timestamp-reply"}) {
        curl_slist* longer = curl_slist_append(headers.get(), header);  // the same list, one longer
        if (longer == nullptr) return base::Fail("libcurl cannot be set up");
        (void)headers.release();
        // The old pointer was released, not freed, because the longer list holds the same nodes.
        // If the append fails, the shorter list still belongs to `headers` and is freed on return.
        headers.reset(longer);
    }
    Answer answer;
    char reason[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl does not copy this body, so `query` must live until the transfer ends. Its size is
    // set separately, as DER may contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(query.data()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(query.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, reason);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTotalSeconds);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "quillstroke-sign");

    const CURLcode result = curl_easy_perform(handle);
    // Must come before the test of `result`: stopping in Collect is a curl error too and would be
    // reported as an authority that cannot be reached.
    if (answer.too_large) {
        return base::Fail("its answer is larger than " + std::to_string(kMaxAnswer / 1024) +
                          " KiB, far more than a time-stamp");
    }
    if (result != CURLE_OK) {
        return base::Fail("it cannot be reached: " + std::string(reason[0] != '\0' ? reason : curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // libcurl counts an HTTP error as a finished transfer, so a 404 or a redirect gets this far
    // with CURLE_OK.
    if (status != 200) return base::Fail("it answered HTTP " + std::to_string(status) + " instead of a time-stamp");
    return std::move(answer.body);
}

}  // namespace signtool
