// The URL parser on any input, alone and against a base; a parsed URL's serialisation must parse to itself.
#include "fuzz_input.hpp"
#include "support/url.hpp"

namespace {

void check_stable(const quor::Result<quor::url::Url>& url) {
    if (!url) return;
    const std::string href = url->href();
    auto again = quor::url::parse(href);
    if (!again) quor::fuzz::broken("href parses again", href + " -> " + again.error());
    if (again->href() != href) quor::fuzz::broken("href is stable", href + " -> " + again->href());
    // The getters the page reads must not trip over anything the parser accepted.
    (void)url->origin();
    (void)url->host();
    (void)url->port();
    (void)url->pathname();
    (void)url->search();
    (void)url->hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = quor::fuzz::text(data, size);
    check_stable(quor::url::parse(input));
    static const auto base = quor::url::parse("https://user:pw@example.test:8443/a/b/c?q=1#f");
    check_stable(quor::url::parse(input, *base));
    static const auto opaque_base = quor::url::parse("quorprompter:open?x");
    check_stable(quor::url::parse(input, *opaque_base));
    return 0;
}
