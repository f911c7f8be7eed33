// The build tool: the document as it embeds it for the app, and what it does when it cannot write its output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "assets/serve.hpp"

using namespace quor;
namespace fs = std::filesystem;

namespace {

// The document's source directory, set at build time through QUOR_DOCUMENT_DIR.
const fs::path kDocument = QUOR_DOCUMENT_DIR;

// Reads a file whole in binary mode so bytes compare exactly; a file that cannot be opened reads
// as an empty string.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// The embedded bytes for key, or an empty string when there is no such asset;
// RefersOnlyToItsOwnFiles treats empty as missing.
std::string served(const std::string& key) {
    const auto asset = assets::lookup(assets::embedded_assets(), key, "", {});
    return asset ? asset->bytes : std::string();
}

// Runs the tool through the shell; its exit status and what it wrote to standard error.
struct ToolRun {
    int status;
    std::string error;
};

// Single quotes around the tool path and the stderr file keep paths with spaces intact; the status
// is -1 when the tool did not exit normally, and the stderr file is removed so the directory holds
// only what the tool left.
ToolRun run_tool(const fs::path& dir, const std::string& args) {
    const fs::path err = dir / "stderr.txt";
    const int raw =
        std::system((std::string("'") + QUOR_EMBED_TOOL + "' " + args + " 2>'" + err.string() + "'").c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(err)};
    fs::remove(err);
    return r;
}

// mkdtemp fills in the XXXXXX in place and creates the directory; on failure path stays empty,
// which tests assert before using it, and the destructor removes everything while ignoring errors.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string name = (fs::temp_directory_path() / "quor-embed-XXXXXX").string();
        if (::mkdtemp(name.data())) path = name;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

// Walks the source tree: every regular file must be served under "/" plus its relative path with
// identical bytes, the table may hold no more entries than there are files, and woff2 fonts must
// be typed font/woff2.
TEST(EmbeddedDocument, HoldsEveryFileOfTheDocumentAsItIs) {
    const auto table = assets::embedded_assets();
    size_t files = 0;
    std::set<std::string> mimes;
    for (const auto& entry : fs::recursive_directory_iterator(kDocument)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string key = "/" + fs::relative(entry.path(), kDocument).generic_string();
        ASSERT_NE(table.find(key), nullptr) << key;
        const auto asset = assets::lookup(table, key, "", {});
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->bytes, read(entry.path())) << key;
        if (key.ends_with(".woff2")) {
            EXPECT_EQ(asset->mime, "font/woff2") << key;
        }
        mimes.insert(asset->mime);
    }
    EXPECT_EQ(table.all().size(), files);
    EXPECT_TRUE(mimes.contains("font/woff2"));
}

TEST(EmbeddedDocument, RefersOnlyToItsOwnFiles) {
    // Every address in the markup and the style sheet names an embedded file: nothing is fetched from another host,
    // and no font list entry points at a file that isn't there (the lookup would answer it with the document).
    const std::pair<const char*, std::regex> sources[] = {
        {"/index.html", std::regex(R"re(\b(?:href|src)="([^"]*)")re")},
        {"/styles.css", std::regex(R"re(url\(\s*["']?([^"')]*)["']?\s*\))re")},
    };
    const auto table = assets::embedded_assets();
    std::set<std::string> fonts;
    for (const auto& [page, address] : sources) {
        const std::string text = served(page);
        ASSERT_FALSE(text.empty()) << page;
        size_t found = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it) {
            const std::string ref = (*it)[1];
            ++found;
            // Fragment links and data URIs name no file.
            if (ref.starts_with("#") || ref.starts_with("data:")) continue;
            // A colon would mean a scheme, that is, another origin.
            EXPECT_EQ(ref.find(':'), std::string::npos) << page << " names another origin: " << ref;
            // References must be relative; the table key is formed by prefixing "/".
            EXPECT_FALSE(ref.starts_with("/")) << page << ": " << ref;
            EXPECT_NE(table.find("/" + ref), nullptr) << page << " names a file that is not embedded: " << ref;
            if (ref.ends_with(".woff2")) fonts.insert(ref);
        }
        EXPECT_GT(found, 0u) << page;
    }
    EXPECT_EQ(fonts.size(), 10u);  // five families, two subsets each
}

// Three outputs cannot be written: a path in a missing directory, an existing directory, and a
// path under a plain file. For each, in both modes, the tool must exit with 1, print exactly one
// line naming the output, and leave no .tmp file behind.
TEST(EmbedTool, FailsWithoutLeavingOutputWhenItCannotWrite) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const fs::path root = tmp.path / "document";
    fs::create_directory(root);
    std::ofstream(root / "index.html") << "<!DOCTYPE html><title>x</title>\n";
    const fs::path script = tmp.path / "page.js";
    std::ofstream(script) << "window.x = 1;\n";
    const fs::path file = tmp.path / "plain-file";
    std::ofstream(file) << "x";
    fs::create_directory(tmp.path / "a-directory");

    const fs::path unwritable[] = {
        tmp.path / "missing-directory" / "out.cpp",
        tmp.path / "a-directory",
        file / "out.cpp",
    };
    for (const auto& out : unwritable) {
        for (const std::string& inputs : {"assets '" + out.string() + "' '" + root.string() + "'",
                                          "scripts '" + out.string() + "' '" + script.string() + "'"}) {
            const ToolRun r = run_tool(tmp.path, inputs);
            EXPECT_EQ(r.status, 1) << inputs;
            EXPECT_EQ(r.error, "quor-embed: cannot write " + out.string() + "\n") << inputs;
            EXPECT_FALSE(fs::exists(fs::path(out.string() + ".tmp"))) << inputs;
        }
    }
    // The directory given as output is neither replaced nor filled.
    EXPECT_TRUE(fs::is_directory(tmp.path / "a-directory"));
    EXPECT_TRUE(fs::is_empty(tmp.path / "a-directory"));

    // The same commands with a writable output succeed, so the failures above are the output's.
    const fs::path good = tmp.path / "out.cpp";
    for (const std::string& inputs : {"assets '" + good.string() + "' '" + root.string() + "'",
                                      "scripts '" + good.string() + "' '" + script.string() + "'"}) {
        const ToolRun r = run_tool(tmp.path, inputs);
        EXPECT_EQ(r.status, 0) << inputs << ": " << r.error;
        EXPECT_TRUE(read(good).starts_with("// Generated by quor-embed.")) << inputs;
        fs::remove(good);
    }
}
