// The update package's checks: where a manifest row may land, which files
// differ from the installation, how a blob or the release package is
// refused, and the staging folder both ways lead to.
#include <algorithm>

#include "internal/core/Format.h"
#include "internal/core/Sha256.h"
#include "internal/installation/ProgramNames.h"
#include "tests/update/UpdateFixture.h"

namespace {

using namespace updatetest;

TEST(ManifestLocalPath, RefusesWhatLeavesTheRootAndCleansTheRest)
{
    const fs::path root = "/opt/app";
    // Besides paths that climb out, this holds ones that resolve to the root itself, such as
    // "a/.." and the empty path, and a drive prefix in a later part, as in "sub/C:x".
    for (const char* bad : { "a/../../x", "..\\x", "/etc/x", "C:x", "sub/C:x", ".", "", "..", "a/..", "\\\\server\\x" }) {
        auto r = update::manifestLocalPath(root, bad);
        // The message is evaluated only when the assertion fails, which is when r holds a path, so
        // reading it there is valid.
        ASSERT_FALSE(r) << bad << " -> " << r->string();
        EXPECT_EQ(r.error().message(), std::string("更新文件清单里有非法路径：") + bad);
    }
    struct Case {
        const char* path;
        const char* want;
    } good[] = {
        { "a/./b//c", "/opt/app/a/b/c" },
        { "a/../b", "/opt/app/b" },
        { "configs\\fonts\\x.ttf", "/opt/app/configs/fonts/x.ttf" },
        { "sub/", "/opt/app/sub" },
    };
    // A parent step is fine while it stays below the root: "a/../b" gives /opt/app/b. Backslashes
    // count as separators, and a trailing separator is dropped.
    for (const auto& c : good) {
        auto r = update::manifestLocalPath(root, c.path);
        ASSERT_TRUE(r) << c.path << ": " << r.error().message();
        EXPECT_EQ(r->string(), c.want);
    }
}

// The system cuts a name at its NUL: "..\0" below the root would be the
// root's parent. No control character passes, wherever it stands.
TEST(ManifestLocalPath, RefusesControlCharacters)
{
    // The explicit lengths are needed because a string built from a bare literal would end at the
    // first NUL. The last entry is the UTF-8 form of U+0085, a control character above the ASCII
    // range.
    for (const std::string& bad : std::vector<std::string> { std::string("..\0", 3), std::string("a\0/../../x", 9),
             "a\nb", "dir\x01/x", "x\x7f", "x\xc2\x85" }) {
        auto r = update::manifestLocalPath("/opt/app", bad);
        EXPECT_FALSE(r) << core::quote(bad) << " -> " << r->string();
    }
}

// The manifest found by fuzzing, as the service would send it: the whole
// comparison stops at its row.
TEST_F(ServiceFixture, AManifestRowWithANulStopsTheComparison)
{
    const auto fixture = core::readFile(fs::path(UPDATE_FIXTURES) / "manifest_nul_path.json");
    ASSERT_TRUE(fixture);
    fake.setFile("/m/nul.json", *fixture);
    auto manifest = update::fetchManifest(transfer, base + "/m/nul.json");
    // Reading the manifest succeeds and keeps the NUL in the path. The refusal comes later, when
    // changedFiles maps the row to a local path.
    ASSERT_TRUE(manifest) << manifest.error().message();
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0].path, std::string("..\0", 3));
    // The skip list is empty, so no name can be passed over before its path is checked.
    auto changed = update::changedFiles(*manifest, dir.path / "install", {});
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "更新文件清单里有非法路径：" + std::string("..\0", 3));
}

TEST(TempPaths, VersionSeparatorsBecomeUnderscores)
{
    // A separator left in the version would turn one file name into a folder and a file. With it
    // replaced, the zip and the staging folder stay side by side, directly in the update folder.
    auto p = update::tempPaths("/u/simulTalk_update", "1.2/beta");
    EXPECT_EQ(p.zip, "/u/simulTalk_update/v1.2_beta.zip");
    EXPECT_EQ(p.staging, "/u/simulTalk_update/v1.2_beta_staging");
    EXPECT_EQ(update::tempPaths("/u", "1\\2").staging, "/u/v1_2_staging");
}

TEST(UpdateFolder, PerUserPrivateAndNeverALink)
{
    TempDir dir;
    // $TMPDIR is used ahead of $HOME when both are set.
    auto own = update::updateFolder(core::Environment { { "TMPDIR", (dir / "tmp").string() }, { "HOME", "/h" } });
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, dir / "tmp/simulTalk_update");
    // Without $TMPDIR the user's cache folder, never the shared /tmp.
    EXPECT_EQ(*update::updateFolder(core::Environment { { "XDG_CACHE_HOME", "/c" }, { "HOME", "/h" } }), "/c/simulTalk_update");
    // With neither $TMPDIR nor $XDG_CACHE_HOME, the cache folder is derived from $HOME.
    EXPECT_EQ(*update::updateFolder(core::Environment { { "HOME", "/h" } }), "/h/.cache/simulTalk_update");

    // Made private, and made private again when found open.
    ASSERT_TRUE(update::prepareUpdateFolder(*own));
    EXPECT_EQ(fs::status(*own).permissions(), fs::perms(0700));
    // Opens the existing folder to everyone, so the second call has to tighten it and cannot just
    // accept what it finds.
    fs::permissions(*own, fs::perms(0777));
    ASSERT_TRUE(update::prepareUpdateFolder(*own));
    EXPECT_EQ(fs::status(*own).permissions(), fs::perms(0700));

    // A link planted in its place is refused, wherever it points.
    fs::create_directories(dir / "elsewhere");
    // The target is an ordinary folder made by the same user, so it is the link itself that causes
    // the refusal.
    fs::create_directory_symlink(dir / "elsewhere", dir / "tmp2");
    EXPECT_FALSE(update::prepareUpdateFolder(dir / "tmp2"));
    fs::create_directories(dir / "tmp3");
    // The same again, with the link under the name that updateFolder gives its folder.
    fs::create_directory_symlink(dir / "elsewhere", dir / "tmp3/simulTalk_update");
    EXPECT_FALSE(update::prepareUpdateFolder(dir / "tmp3/simulTalk_update"));
}

TEST(ChangedFiles, SizeDigestFoldersAndSkippedNames)
{
    TempDir install;
    // Both strings are 10 bytes long, so digest.txt can be told apart only by its digest, while
    // size.txt has 11 bytes and already differs in size.
    const std::string same = "same bytes", other = "other byte"; // one size
    writeText(install / "same.txt", same);
    writeText(install / "sub/upper.txt", same);
    writeText(install / "digest.txt", other);
    writeText(install / "size.txt", same + "!");
    // A folder standing where the manifest wants a file counts as changed.
    fs::create_directories(install / "folder.txt");
    update::Manifest m { "1.2.0", {}, "" };
    // Adds a manifest row for the given content. With upper set, the digest is written in
    // capitals, which must still match the installed file.
    auto row = [&](std::string path, const std::string& content, bool upper = false) {
        std::string digest = core::sha256Hex(content);
        if (upper)
            std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
        m.files.push_back({ std::move(path), static_cast<std::int64_t>(content.size()), digest, 10 });
    };
    row("same.txt", same);
    row("sub\\upper.txt", same, true);
    row("digest.txt", same);
    row("size.txt", same);
    row("folder.txt", same);
    row("missing.txt", same);
    // This row and the next two name the update helper in different folders and letter cases, one
    // of them with .EXE. The default skip names must cover them, so none may be reported although
    // none is installed.
    row("bin/" + std::string(installation::updateHelperName), same);
    row("SIMULTALK_UPDATER.EXE", same);
    row("x/simulTalk_Updater", same);
    const auto skip = update::defaultSkipNames();
    auto changed = update::changedFiles(m, install.path, skip);
    ASSERT_TRUE(changed) << changed.error().message();
    std::vector<std::string> paths;
    for (const auto& f : *changed)
        paths.push_back(f.path);
    // The changed files keep the order of the manifest rows.
    EXPECT_EQ(paths, (std::vector<std::string> { "digest.txt", "size.txt", "folder.txt", "missing.txt" }));

    // One bad row stops the whole comparison.
    m.files.insert(m.files.begin() + 1, { "../outside", 1, core::sha256Hex("x"), 1 });
    // The bad row is now second, after a row that matches and ahead of ones that differ. The
    // result is an error and not a partial list.
    auto refused = update::changedFiles(m, install.path, skip);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "更新文件清单里有非法路径：../outside");
}

struct Blobs : ServiceFixture {
    // 70007 bytes that compress well, so the compressed and unpacked sizes are far apart and
    // cannot be mistaken for each other.
    std::string data = std::string(70000, 'a') + "the end";
    // Takes its size and digest from data, so data has to be declared first. The tests vary the
    // blob and leave this row as it is.
    update::ManifestFile row { "sub/file.bin", static_cast<std::int64_t>(data.size()), core::sha256Hex(data), 0 };
    // The folder staging/sub does not exist at first, so a successful download has to create it.
    fs::path target = dir / "staging/sub/file.bin";
    // concat changes the path it is called on, so it works on a copy. It adds no separator, which
    // gives file.bin.part beside the target.
    fs::path part = fs::path(target).concat(".part");

    // Serves the blob at a fixed address and downloads it against row, so the outcome depends only
    // on what the blob holds.
    core::Result<std::int64_t> fetch(const std::string& blob, const update::Progress& progress = {})
    {
        fake.setFile("/blob/x", blob);
        return update::downloadOneFile(transfer, base + "/blob/x", row, target, progress);
    }
};

TEST_F(Blobs, CheckedBlobLandsAndReportsCompressedBytes)
{
    const std::string gz = gzip(data);
    std::int64_t last = 0;
    auto got = fetch(gz, [&](std::int64_t done, std::int64_t) { last = done; });
    ASSERT_TRUE(got) << got.error().message();
    // The result and the progress count the bytes transferred, not the 70007 bytes that end up in
    // the file.
    EXPECT_EQ(*got, static_cast<std::int64_t>(gz.size()));
    EXPECT_EQ(last, *got);
    EXPECT_EQ(readText(target), data);
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(Blobs, RefusedBlobsLeaveNothing)
{
    // The cases fail for separate reasons. The wrong digest has the right length, so only the
    // digest can reveal it, and the first and second are off by one byte either way.
    struct Case {
        const char* what;
        std::string blob;
        bool checksum; // else another error
    } cases[] = {
        { "one byte too long", gzip(data + "!"), true },
        { "one byte short", gzip(data.substr(1)), true },
        { "wrong digest", gzip(std::string(data.size(), 'b')), true },
        { "cut short", gzip(data).substr(0, 40), true },
        { "not gzip", data, false },
    };
    for (const auto& c : cases) {
        // An earlier file is put in place each time, to show that a refused blob never replaces
        // it.
        writeText(target, "older");
        auto got = fetch(c.blob);
        ASSERT_FALSE(got) << c.what;
        if (c.checksum) {
            EXPECT_TRUE(got.error().is(update::errPackageChecksum)) << c.what << ": " << got.error().message();
        }
        EXPECT_FALSE(fs::exists(part)) << c.what;
        // The file it would replace stays as it was.
        EXPECT_EQ(readText(target), "older") << c.what;
    }
    // From here the server answers with an error status. The message gives the status number and
    // not the code that the server sent along.
    fake.setFault(fakes::WebPort::Primary, "/blob/x", { .status = 404, .code = "gone" });
    auto gone = update::downloadOneFile(transfer, base + "/blob/x", row, target, {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "下载失败，服务器返回状态码 404");
    EXPECT_FALSE(fs::exists(part));
}

// The installed version, and the new one that changes two files, adds
// two with one content and carries the update helper.
struct Release : ServiceFixture {
    TempDir install, next;
    fs::path updates = dir / "simulTalk_update";
    fakes::ReleaseArtifacts published;
    std::vector<std::string> log;

    // The two folders differ on purpose. The icon is the same in both, the program and
    // configs/a.json change, the two docs are new with equal content, and the helper exists only
    // in the new version.
    void SetUp() override
    {
        writeText(install / "沐澜声AI同传翻译", "program 1");
        writeText(install / "assets/icon.png", "icon");
        writeText(install / "configs/a.json", "{}");
        writeText(next / "沐澜声AI同传翻译", "program 2");
        writeText(next / "assets/icon.png", "icon");
        writeText(next / "configs/a.json", "{\"v\": 2}");
        writeText(next / "docs/one.txt", "twin");
        writeText(next / "docs/two.txt", "twin");
        writeText(next / std::string(installation::updateHelperName), "helper 2");
        published = fake.publishRelease(next.path, "1.2.1");
    }
    // Only the manifest address varies. The zip's path, digest and size are the published ones, so
    // falling back to the full package can succeed.
    update::Release release(std::string manifest) const
    {
        return { "1.2.1", std::move(manifest), published.zipPath, published.zipSHA256, published.zipSize };
    }
    // Runs the whole staging step and collects its log lines in log, where the tests see which way
    // was taken and why.
    core::Result<update::Staged> stage(const update::Release& r, const update::Progress& progress = {})
    {
        return update::stageRelease(transfer, r, install.path, updates, resolve, progress,
            [this](const std::string& line) { log.push_back(line); });
    }
};

TEST_F(Release, IncrementalStagesOnlyTheChangedFiles)
{
    std::int64_t done = 0, total = 0;
    auto staged = stage(release(published.manifestPath), [&](std::int64_t d, std::int64_t t) { done = d, total = t; });
    ASSERT_TRUE(staged) << staged.error().message();
    EXPECT_TRUE(staged->incremental);
    // The program, configs/a.json and the two docs. The icon is unchanged and the helper is on the
    // skip list.
    EXPECT_EQ(staged->files, 4);
    EXPECT_EQ(staged->staging, updates / "v1.2.1_staging");
    EXPECT_EQ(filesUnder(staged->staging),
        (std::vector<std::string> { "configs/a.json", "docs/one.txt", "docs/two.txt", "沐澜声AI同传翻译" }));
    // The two docs share their content, yet each must arrive as a file of its own.
    EXPECT_EQ(readText(staged->staging / "docs/two.txt"), "twin");
    EXPECT_EQ(readText(staged->staging / "沐澜声AI同传翻译"), "program 2");
    EXPECT_GT(total, 0);
    EXPECT_EQ(done, total);
    EXPECT_EQ(log, (std::vector<std::string> { "[update] incremental update prepared: version=1.2.1 files=4" }));
    // The full package is never requested when the incremental way works.
    EXPECT_EQ(requestsTo(published.zipPath), 0u);
}

TEST_F(Release, AnyIncrementalFailureFallsBackToTheFullPackage)
{
    // A manifest of another version, one that cannot be read, and one with
    // nothing to change all end in the release zip, unpacked whole.
    fake.setFile("/m/old.json", R"({"version": "1.2.0", "files": [{"path": "x", "size": 1, "sha256": "00", "gz_size": 1}]})");
    fake.setFile("/m/broken.json", "{\"version\": ");
    struct Case {
        std::string manifest, cause;
    } cases[] = {
        { "/m/old.json", "更新文件清单的版本 1.2.0 跟要更新的版本 1.2.1 不一致" },
        { "/m/broken.json", "decode manifest" },
        { "/m/missing.json", "获取更新文件清单失败，服务器返回状态码 404" },
        { "http://updates.example/m.json", "更新地址必须使用 https：http://updates.example/m.json" },
    };
    for (const auto& c : cases) {
        // Each round must leave exactly one line, so those of the round before are dropped.
        log.clear();
        // A leftover in the staging folder. The comparison with the new version's files below
        // fails if it survives, since that version has no stale.txt.
        writeText(updates / "v1.2.1_staging/stale.txt", "from before");
        auto staged = stage(release(c.manifest));
        ASSERT_TRUE(staged) << c.manifest << ": " << staged.error().message();
        EXPECT_FALSE(staged->incremental);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].starts_with("[update] incremental update failed, falling back to full package: ")) << log[0];
        EXPECT_NE(log[0].find(c.cause), std::string::npos) << log[0];
        // Unlike the incremental way, the full package also brings the update helper, so the
        // staging folder equals the whole new version.
        EXPECT_EQ(filesUnder(staged->staging), filesUnder(next.path)) << c.manifest;
    }
    // Already current: nothing to download, and the full way follows too.
    for (const auto& f : filesUnder(next.path))
        writeText(install / f, readText(next / f));
    log.clear();
    // The installed files now match the manifest, so the incremental way has nothing to fetch and
    // reports that as its failure.
    ASSERT_TRUE(stage(release(published.manifestPath)));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("没有需要更新的文件"), std::string::npos);
}

TEST_F(Release, ABrokenBlobRemovesTheStagingFolder)
{
    // The manifest promises a size that the blob does not hold.
    auto manifest = published.manifest;
    for (auto& f : manifest["files"])
        if (f["path"] == "configs/a.json")
            f["size"] = f["size"].get<int>() - 1;
    // The new configs/a.json has 8 bytes and the manifest now says 7, while its digest is still
    // right. The file is installed with other content, so the row does count as changed and its
    // blob is fetched.
    fake.setFile("/m/lying.json", manifest.dump());
    const auto skip = update::defaultSkipNames();
    const fs::path staging = updates / "v1.2.1_staging";
    // Called directly and not through stageRelease, whose fallback to the full package would hide
    // the error.
    auto r = update::prepareIncremental(transfer, "/m/lying.json", "1.2.1", install.path, staging, resolve, skip, {});
    ASSERT_FALSE(r);
    // The message is prefixed with the file's path, and the error can still be recognised as the
    // checksum error.
    EXPECT_EQ(r.error().message(), "configs/a.json: 下载的安装包校验失败，可能已损坏或被篡改");
    EXPECT_TRUE(r.error().is(update::errPackageChecksum));
    // The whole staging folder goes, along with whatever other files had already been fetched into
    // it.
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Release, PackageRefusals)
{
    const fs::path zip = updates / "v1.2.1.zip";
    const fs::path part = fs::path(zip).concat(".part");
    const std::string url = base + published.zipPath;
    // A missing digest is refused just like a wrong one. The two size cases keep the right digest
    // and are off by a single byte, so the size is checked in its own right.
    struct Case {
        const char* what;
        std::string url, sha;
        std::int64_t size;
        std::string error; // empty: the checksum error
    } cases[] = {
        { "no digest", url, "", published.zipSize, "" },
        { "wrong digest", url, core::sha256Hex("x"), published.zipSize, "" },
        { "longer than said", url, published.zipSHA256, published.zipSize - 1, "" },
        { "shorter than said", url, published.zipSHA256, published.zipSize + 1, "" },
        { "plain http", "http://updates.example" + published.zipPath, published.zipSHA256, 0,
            "更新地址必须使用 https：http://updates.example" + published.zipPath },
    };
    for (const auto& c : cases) {
        auto r = update::download(transfer, c.url, zip, c.sha, c.size, {});
        ASSERT_FALSE(r) << c.what;
        if (c.error.empty()) {
            EXPECT_TRUE(r.error().is(update::errPackageChecksum)) << c.what << ": " << r.error().message();
        } else {
            EXPECT_EQ(r.error().message(), c.error);
        }
        // Neither the final name nor the partial file may remain, so a later step cannot pick up a
        // refused package.
        EXPECT_FALSE(fs::exists(zip)) << c.what;
        EXPECT_FALSE(fs::exists(part)) << c.what;
    }
    // The last case sent nothing.
    EXPECT_EQ(requestsTo(published.zipPath), 4u);

    // The digest in any letter case, the size exact or unknown.
    std::string upper = published.zipSHA256;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::pair<std::int64_t, std::int64_t> last;
    ASSERT_TRUE(update::download(transfer, url, zip, upper, published.zipSize, [&](auto d, auto t) { last = { d, t }; }));
    // The last report has both numbers at the full size.
    EXPECT_EQ(last, std::make_pair(published.zipSize, published.zipSize));
    EXPECT_EQ(core::sha256Hex(readText(zip)), published.zipSHA256);
}

TEST_F(Release, PackageWithoutDeclaredLengthReportsNoTotal)
{
    // The size passed to download below is 0, meaning unknown, so with no length from the server
    // either, only the digest can confirm the content.
    fake.setGeneratedFile("/big.zip", 600000);
    const std::string sha = core::sha256Hex(fakes::WebServiceFake::generatedBytes(600000));
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto r = update::download(transfer, base + "/big.zip", dir / "big.zip", sha, 0,
        [&](std::int64_t d, std::int64_t t) { reports.emplace_back(d, t); });
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_FALSE(reports.empty());
    // The total is -1 when it is not known, while the bytes done are still counted up to 600000.
    EXPECT_EQ(reports.back(), std::make_pair(std::int64_t(600000), std::int64_t(-1)));
    // Pairs are ordered by their first value, so this shows that the bytes done never go
    // backwards.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

} // namespace
