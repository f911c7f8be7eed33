/*
 * Fetches the pending update's archive into memory while reporting progress, then checks its
 * minisign signature. Only bytes that pass the check are returned.
 */
#include "services/updater/download.hpp"

#include <span>

#include "support/minisign.hpp"

namespace quor::updater {

namespace {

// The whole message sits inside backticks, and the reason phrase is added only when one is known.
std::string status_text(long status) {
    std::string text = "`Download request failed with status: " + std::to_string(status);
    if (const auto reason = http::reason_phrase(status); !reason.empty()) text.append(" ").append(reason);
    return text + "`";
}

}  // namespace

Result<Archive> download(const http::Client& client, const PendingUpdate& update, const DownloadOptions& options,
                         const ProgressSink& progress) {
    // Headers given in the options replace the update's headers entirely; a timeout given in the
    // options takes precedence.
    http::Request request{update.download_url, options.headers.value_or(update.headers),
                          options.timeout ? options.timeout : update.timeout, update.proxy};
    if (!http::find_header(request.headers, "accept")) request.headers.emplace_back("accept", "application/octet-stream");

    Archive archive;
    bool started = false;
    auto response = client.stream(request, [&](std::string_view chunk, std::optional<std::uint64_t> length) {
        if (!started) {
            // Sent once, before the first chunk; contentLength is null when the length is unknown.
            progress({{"event", "Started"}, {"data", {{"contentLength", length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json(nullptr)}}}});
            // The announced size is only a hint: a server may lie, so it never sizes more than a modest buffer.
            if (length) archive.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, 256u << 20)));
            started = true;
        }
        progress({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
        archive.insert(archive.end(), chunk.begin(), chunk.end());
        return true;
    });
    if (!response) return fail(response.error());
    // A non-2xx status fails only after the body has been streamed, and it sends no "Finished"
    // event.
    if (response->status < 200 || response->status > 299) return fail(status_text(response->status));
    progress({{"event", "Finished"}});

    // The check runs on the complete body after "Finished", so the page can see the download
    // finish and then get an error.
    if (auto ok = minisign::verify(std::span<const std::uint8_t>(archive), update.signature, update.pubkey); !ok)
        return fail(ok.error());
    return archive;
}

}  // namespace quor::updater
