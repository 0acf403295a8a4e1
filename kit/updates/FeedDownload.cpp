// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl's multi interface is driven directly rather than through juce::WebInputStream: the
// stream's wait inside select() cannot be woken, so a thread blocked on a silent server could
// only be stopped after a second or more. Here the wait is cut into short polls between which
// the caller is asked whether to give up.
#include "FeedDownload.h"

#include <curl/curl.h>

namespace brume
{

namespace
{
struct Transfer
{
    std::string body;
    size_t maxBytes = 0;
    bool tooLarge = false;
};

size_t appendBody (char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*> (user);
    const auto n = size * count;

    if (t.body.size() + n > t.maxBytes)
    {
        t.tooLarge = true;
        return 0; // abandons the transfer
    }

    t.body.append (data, n);
    return n;
}

void initialiseCurlOnce()
{
    static const bool done = [] { return curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    juce::ignoreUnused (done);
}

struct EasyHandle
{
    CURL* handle = curl_easy_init();
    ~EasyHandle() { if (handle != nullptr) curl_easy_cleanup (handle); }
};

struct MultiHandle
{
    CURLM* handle = curl_multi_init();
    ~MultiHandle() { if (handle != nullptr) curl_multi_cleanup (handle); }
};

bool isWebAddress (const juce::String& url)
{
    return url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
}
} // namespace

std::optional<std::string> downloadBody (const juce::String& url, const DownloadLimits& limits,
                                         const std::function<bool()>& shouldStop)
{
    if (! isWebAddress (url) || (shouldStop && shouldStop()))
        return std::nullopt;

    initialiseCurlOnce();

    MultiHandle multi;
    EasyHandle easy;

    if (multi.handle == nullptr || easy.handle == nullptr)
        return std::nullopt;

    Transfer transfer;
    transfer.maxBytes = limits.maxBytes;
    auto* e = easy.handle;

    curl_easy_setopt (e, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, limits.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt (e, CURLOPT_MAXREDIRS, (long) limits.maxRedirects);
    curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMilliseconds);
    curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, (long) limits.totalTimeoutMilliseconds);
    curl_easy_setopt (e, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) limits.maxBytes);
    curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt (e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (e, CURLOPT_ACCEPT_ENCODING, ""); // what curl can decode; the bound applies after
   #if LIBCURL_VERSION_NUM >= 0x075700
    curl_easy_setopt (e, CURLOPT_QUICK_EXIT, 1L); // never wait for a name lookup when giving up
   #endif

    if (curl_multi_add_handle (multi.handle, e) != CURLM_OK)
        return std::nullopt;

    bool stopped = false;
    int running = 1;

    while (running > 0)
    {
        if (shouldStop && shouldStop())
        {
            stopped = true;
            break;
        }

        if (curl_multi_perform (multi.handle, &running) != CURLM_OK)
        {
            stopped = true;
            break;
        }

        if (running > 0)
            curl_multi_poll (multi.handle, nullptr, 0, limits.stopPollMilliseconds, nullptr);
    }

    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;

    while (auto* message = curl_multi_info_read (multi.handle, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == e)
            result = message->data.result;

    long status = 0;
    curl_easy_getinfo (e, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle (multi.handle, e);

    if (stopped || result != CURLE_OK || transfer.tooLarge || status != 200)
        return std::nullopt;

    return std::move (transfer.body);
}

} // namespace brume
