/*
 * Checks how one network is taken out of a bzip2-compressed tar and how the catalog installs it
 * beside a second file that needs no unpacking. Archives are built in memory: tarOf lays out
 * headers and data, bzip2 compresses them, and damage is added before or after compression. The
 * first tests call the extractor and catalog without a server. The later ones download from a
 * loopback server: catalog() pins the current archive's size and digest, run() turns the outcome
 * into a string, and the folder is then inspected. The archive and reply script are shared with
 * the server's handler, so they change under the mutex.
 */
#include "../downloads/DownloadTestSupport.h"
#include "ModelFolderTestSupport.h"
#include "downloads/DownloadCancellation.h"
#include "downloads/DownloadError.h"
#include "models/ModelDownloadCopy.h"
#include "transcription/DiarizerModelCatalog.h"
#include "transcription/ModelArchive.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>

namespace vellumo {
namespace {

using test::ScriptedHttpServer;
using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;

// One entry of a tar stream as archivers write them.
struct TarEntry {
    TarEntry(std::string name, std::string data, char type = '0', std::string prefix = {})
        : name(std::move(name)), data(std::move(data)), type(type), prefix(std::move(prefix))
    {
    }
    std::string name;
    std::string data;
    // The tar type flag: '0' is a regular file, '5' a folder, 'L' a GNU long name for the next
    // entry and 'x' pax records for the next entry.
    char type;
    // Written in the ustar prefix field rather than the name.
    std::string prefix;
};

// Builds one 512-byte ustar header by writing each field at its fixed offset. Numbers are octal
// text. A name over 100 bytes or a prefix over 155 is cut without notice, so longer paths need an
// 'L' or 'x' entry in front.
std::string tarHeader(const std::string& name, const std::string& prefix, std::size_t size, char type)
{
    // Starting from zero bytes leaves unused fields empty and ends a short name or prefix, since
    // memcpy adds no terminator.
    std::string header(512, '\0');
    std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(header.data() + 100, 8, "%07o", 0644);
    std::snprintf(header.data() + 108, 8, "%07o", 0);
    std::snprintf(header.data() + 116, 8, "%07o", 0);
    // Eleven octal digits and the terminator fill the 12-byte size field. A size of 70000 is
    // written as 00000210560.
    std::snprintf(header.data() + 124, 12, "%011zo", size);
    std::snprintf(header.data() + 136, 12, "%011o", 0);
    header[156] = type;
    // The literal is in two parts because "\000" would be read as a single octal escape. Together
    // they give the magic, its terminator and the version "00", eight bytes in all.
    std::memcpy(header.data() + 257, "ustar\0" "00", 8);
    std::memcpy(header.data() + 345, prefix.data(), std::min<std::size_t>(prefix.size(), 155));
    // The checksum is defined over the header with its own field taken as eight spaces, so this
    // must come after the other fields are filled and before the sum.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    // The bytes are added as unsigned values. A plain char may be signed, and then bytes from 0x80
    // up would lower the sum.
    for (unsigned char c : header)
        sum += c;
    // Six digits and a terminator take seven bytes, and the eighth keeps its space, which is the
    // customary layout of this field.
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    return header;
}

// Joins the entries into an uncompressed tar in the order given. Order matters to the callers: an
// 'L' or 'x' entry describes the one after it, and decoys are placed ahead of the wanted member.
std::string tarOf(const std::vector<TarEntry>& entries)
{
    std::string out;
    for (const auto& entry : entries) {
        out += tarHeader(entry.name, entry.prefix, entry.data.size(), entry.type);
        out += entry.data;
        // Data is padded to a whole 512-byte block. For 70000 bytes the remainder is 368, so 144
        // zeros follow; the outer modulo makes the padding 0 rather than 512 when the data already
        // fills its last block.
        out.append((512 - entry.data.size() % 512) % 512, '\0');
    }
    // Two blocks of zeros mark the end of a tar.
    out.append(1024, '\0');
    return out;
}

std::string bzip2(const std::string& data)
{
    // The bzip2 library asks for room of the input size plus one percent plus 600 bytes, so that
    // data which doesn't shrink still fits.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto length = static_cast<unsigned>(out.size());
    // On input, length is the room in the buffer; on return it is the compressed size, which the
    // resize below relies on. The 9 selects the largest block size.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                       static_cast<unsigned>(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

// Formats one pax record as "length key=value" and a newline, where the length counts the whole
// record including its own digits.
std::string paxRecord(const std::string& key, const std::string& value)
{
    const std::string body = " " + key + "=" + value + "\n";
    // The search starts from a one-digit length and climbs until the number agrees with itself.
    // For mtime=1.5 the body is 11 bytes: 12 fails because two digits make 13, and 13 fits.
    std::size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length)
        ++length;
    return std::to_string(length) + body;
}

const std::string memberPath = "models-3-0/model.onnx";

// Each case wraps the same wanted bytes in a different way of naming the member. Decoys hold other
// bytes, so picking the wrong entry shows up as a content mismatch.
TEST(ModelArchive, TakesOnlyTheNamedMemberWhateverFormTheNameTakes)
{
    const std::string wanted = test::patternBytes(70000, 1);
    const std::string decoy = test::patternBytes(3000, 2);
    // At 120 characters the folder alone overflows the 100-byte name field, so this path can only
    // be given through the long name entry.
    const std::string longDir(120, 'd');
    struct Case {
        const char* name;
        std::vector<TarEntry> entries;
        std::string member;
    };
    const std::vector<Case> cases{
        {"among other files, the int8 copy first",
         {{"models-3-0/", "", '5'}, {"models-3-0/model.int8.onnx", decoy}, {memberPath, wanted},
          {"models-3-0/LICENSE", "MIT"}},
         memberPath},
        {"written with a leading ./", {{"./" + memberPath, wanted}}, memberPath},
        {"name split into the ustar prefix", {{"model.onnx", wanted, '0', "models-3-0"}}, memberPath},
        {"a GNU long name", {{"././@LongLink", longDir + "/model.onnx", 'L'}, {"truncated", wanted}},
         longDir + "/model.onnx"},
        {"a pax path",
         {{"PaxHeaders/model.onnx", paxRecord("mtime", "1.5") + paxRecord("path", memberPath), 'x'},
          {"short", wanted}},
         memberPath},
        {"a member of the same base name elsewhere comes first",
         {{"other/model.onnx", decoy}, {memberPath, wanted}}, memberPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelArchive::extractMember(bzip2(tarOf(c.entries)), c.member, "a.tar.bz2"), wanted);
    }

    // Parallel compressors write one stream per block; the member spans two of them.
    const std::string tar = tarOf({{"models-3-0/LICENSE", "MIT"}, {memberPath, wanted}});
    const std::string split = bzip2(tar.substr(0, 40000)) + bzip2(tar.substr(40000));
    EXPECT_EQ(ModelArchive::extractMember(split, memberPath, "a.tar.bz2"), wanted);
}

// Separates the two kinds of failure: an archive that reads well but lacks the file, and one that
// can't be read. The message is compared too, and it begins with the archive name passed by the
// caller.
TEST(ModelArchive, DamagedArchivesAndMissingMembersAreTypedErrors)
{
    const std::string good = bzip2(tarOf({{"models-3-0/LICENSE", "MIT"},
                                          {memberPath, test::patternBytes(50000, 3)}}));
    std::string flipped = good;
    // XOR with a nonzero value is certain to change the byte, whatever it was, and leaves the
    // length as it is.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5a);
    std::string badChecksumTar = tarOf({{memberPath, "x"}});
    // Turning 'm' into 'M' lowers the byte sum by 32 while the stored checksum stays. The change
    // is made before compression, so the bzip2 stream itself is intact and only the tar check can
    // catch it.
    badChecksumTar[0] = 'M';
    using Kind = ModelArchiveError::Kind;
    struct Case {
        const char* name;
        std::string archive;
        Kind kind;
        std::string message;
    };
    // In the case where data ends inside the member, the cut at 2048 leaves the header and 1536 of
    // the 5000 bytes, again inside a valid bzip2 stream.
    const std::vector<Case> cases{
        {"no such member", bzip2(tarOf({{"models-3-0/model.int8.onnx", "int8"}, {"model.onnx", "top level"}})),
         Kind::memberMissing, "a.tar.bz2 does not contain models-3-0/model.onnx"},
        {"only a folder of that name", bzip2(tarOf({{memberPath, "", '5'}})), Kind::memberMissing,
         "a.tar.bz2 does not contain models-3-0/model.onnx"},
        {"a damaged stream", flipped, Kind::damaged, "a.tar.bz2 is damaged and cannot be unpacked"},
        {"a truncated stream", good.substr(0, good.size() - 40), Kind::damaged,
         "a.tar.bz2 is damaged and cannot be unpacked"},
        {"not compressed at all", tarOf({{memberPath, "x"}}), Kind::damaged,
         "a.tar.bz2 is damaged and cannot be unpacked"},
        {"a tar header that fails its checksum", bzip2(badChecksumTar), Kind::damaged,
         "a.tar.bz2 is damaged and cannot be unpacked"},
        {"data ends inside the member", bzip2(tarOf({{memberPath, std::string(5000, 'm')}}).substr(0, 2048)),
         Kind::damaged, "a.tar.bz2 is damaged and cannot be unpacked"},
        {"empty", "", Kind::damaged, "a.tar.bz2 is damaged and cannot be unpacked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ModelArchive::extractMember(c.archive, memberPath, "a.tar.bz2");
            // Reached only when nothing was thrown. An exception of another type isn't caught here
            // and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const ModelArchiveError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(DiarizerModelCatalog, PinsThePublishedFiles)
{
    // Must be in place before the default catalog is made at the end, whose folder is expected
    // below this temporary home.
    test::ScopedXdgHome home;
    const auto& segmentation = DiarizerModelCatalog::segmentation();
    EXPECT_EQ(segmentation.file.bytes, 6958444);
    // Stops the test here if there is no digest, since the next line dereferences it.
    ASSERT_TRUE(segmentation.file.digest);
    EXPECT_EQ(segmentation.file.digest->hex, "24615ee884c897d9d2ba09bb4d30da6bb1b15e685065962db5b02e76e4996488");
    ASSERT_TRUE(segmentation.member);
    EXPECT_EQ(segmentation.member->installedAs, DiarizerModelCatalog::segmentationFileName());
    const auto& embedding = DiarizerModelCatalog::embedding();
    EXPECT_EQ(embedding.file.bytes, 26542032);
    ASSERT_TRUE(embedding.file.digest);
    EXPECT_EQ(embedding.file.digest->hex, "7bb2f06e9df17cdf1ef14ee8a15ab08ed28e8d0ef5054ee135741560df2ec068");
    EXPECT_EQ(embedding.installedName(), DiarizerModelCatalog::embeddingFileName());
    for (const auto& entry : DiarizerModelCatalog::published()) {
        EXPECT_TRUE(entry.file.digest->isWellFormed());
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the address begins with https.
        EXPECT_EQ(entry.file.url.rfind("https://", 0), 0u);
    }
    EXPECT_EQ(DiarizerModelCatalog().cacheDirectory(),
              home.root() / "data" / "vellumo" / "SpeechModels" / "speaker-diarization-offline");
}

// Readiness asks for the unpacked segmentation file and for the embedding file at its exact
// published size. The archive alone doesn't count.
TEST(DiarizerModelCatalog, ReadyOnlyWithTheUnpackedNetworkAndTheEmbeddingAtItsSize)
{
    test::TempDir dir;
    DiarizerModelCatalog catalog(dir / "models");
    const auto folder = dir / "models";
    const std::int64_t embeddingBytes = DiarizerModelCatalog::embedding().file.bytes;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool ready;
    };
    // The cases build on each other in one folder, so their order matters. The fourth is still not
    // ready because the embedding file from the third is one byte short; the fifth replaces it and
    // completes the set. The 1234-byte segmentation file is accepted, so its size isn't held
    // against a published one.
    const std::vector<Case> cases{
        {"missing folder", [] {}, false},
        {"only the archive", [&] {
             test::makeFileOfSize(folder / DiarizerModelCatalog::segmentation().file.name, 6958444);
         }, false},
        {"the embedding network one byte short", [&] {
             test::makeFileOfSize(folder / DiarizerModelCatalog::embeddingFileName(), embeddingBytes - 1);
         }, false},
        {"the unpacked segmentation network too", [&] {
             test::makeFileOfSize(folder / DiarizerModelCatalog::segmentationFileName(), 1234);
         }, false},
        {"the embedding network at its size", [&] {
             test::makeFileOfSize(folder / DiarizerModelCatalog::embeddingFileName(), embeddingBytes);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(catalog.state().isReady(), c.ready);
    }
    catalog.remove();
    EXPECT_FALSE(std::filesystem::exists(folder));
    // Removing a folder that is already gone must not throw.
    EXPECT_NO_THROW(catalog.remove());
}

// The catalog fetching a small archive and a small embedding file from a loopback server.
class DiarizerDownloadTest : public ::testing::Test {
protected:
    // The handler prefers the script when one is set and otherwise serves the current archive. It
    // holds the mutex during the whole reply, so a script must not lock it or call setArchive;
    // serve takes the archive as an argument and needs no lock.
    DiarizerDownloadTest()
        : network(test::patternBytes(90000, 5)),
          embeddingBytes(test::patternBytes(120000, 6)),
          server([this](const Request& request, int index) {
              std::lock_guard lock(mutex);
              if (script) return script(request, index);
              return serve(request, archive);
          })
    {
        setArchive(tarOf({{"models-3-0/", "", '5'}, {"models-3-0/model.int8.onnx", "int8"}, {memberPath, network}}));
    }

    // Every target other than the segmentation archive gets the embedding bytes.
    Reply serve(const Request& request, const std::string& servedArchive)
    {
        if (request.target == "/segmentation.tar.bz2")
            return ScriptedHttpServer::fileReply(request, servedArchive, "\"a\"");
        return ScriptedHttpServer::fileReply(request, embeddingBytes, "\"e\"");
    }

    // Pins the catalog to these archive bytes (as the publisher's digest would).
    void setArchive(const std::string& tar)
    {
        std::lock_guard lock(mutex);
        archive = bzip2(tar);
    }

    // Makes a new catalog on each call, so it pins whatever archive is current and keeps nothing
    // in memory from an earlier run. What persists between runs is the folder on disk.
    DiarizerModelCatalog catalog()
    {
        DiarizerModelCatalog catalog(dir / "models");
        std::string pinned;
        {
            std::lock_guard lock(mutex);
            pinned = archive;
        }
        // The published addresses use the reserved .invalid domain, which never resolves; the
        // loopback address is given separately as the last value. The second entry has no member,
        // so the file is installed as downloaded.
        catalog.setEntries({
            {{"segmentation.tar.bz2", "https://example.invalid/segmentation.tar.bz2",
              static_cast<std::int64_t>(pinned.size()),
              ExpectedDigest{DigestAlgorithm::sha256, test::digestOf(pinned, DigestAlgorithm::sha256)}},
             ModelDownloadCopy::downloading(),
             ModelFileDownload::Member{memberPath, DiarizerModelCatalog::segmentationFileName()},
             server.url("/segmentation.tar.bz2")},
            {{DiarizerModelCatalog::embeddingFileName(), "https://example.invalid/e.onnx",
              static_cast<std::int64_t>(embeddingBytes.size()),
              ExpectedDigest{DigestAlgorithm::sha256, test::digestOf(embeddingBytes, DigestAlgorithm::sha256)}},
             ModelDownloadCopy::downloading(), std::nullopt, server.url("/e.onnx")},
        });
        // Returns at once, so retries cost the tests no waiting time.
        catalog.setRetrySleeper([](std::chrono::duration<double>, const DownloadCancellation&) { return true; });
        return catalog;
    }

    // Downloads with a fresh catalog and returns an empty string on success or the error's message
    // on failure. The temporary catalog lives until the end of the full statement, so it outlasts
    // get().
    std::string run(std::vector<ModelDownloadProgress>* reports = nullptr)
    {
        try {
            catalog().download([&](const ModelDownloadProgress& p) {
                if (reports) reports->push_back(p);
            }).get();
            return {};
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // A missing folder gives an empty list. The names are sorted because directory iteration has
    // no set order.
    std::vector<std::string> folderContents()
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(dir / "models"))
            for (const auto& entry : std::filesystem::directory_iterator(dir / "models"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    std::string network;
    std::string embeddingBytes;
    std::string archive;
    std::mutex mutex;
    std::function<Reply(const Request&, int)> script;
    // Declared last, so it is built after the fields its handler uses and destroyed before them.
    ScriptedHttpServer server;
};

TEST_F(DiarizerDownloadTest, InstallsTheMemberAndTheEmbeddingAndKeepsNoArchive)
{
    std::vector<ModelDownloadProgress> reports;
    EXPECT_EQ(run(&reports), "");
    EXPECT_EQ(test::readText(dir / "models" / DiarizerModelCatalog::segmentationFileName()), network);
    EXPECT_EQ(test::readText(dir / "models" / DiarizerModelCatalog::embeddingFileName()), embeddingBytes);
    // The folder list is sorted, so the expected names have to stand in sort order too.
    EXPECT_EQ(folderContents(), (std::vector<std::string>{DiarizerModelCatalog::segmentationFileName(),
                                                          DiarizerModelCatalog::embeddingFileName()}));
    EXPECT_TRUE(catalog().state().isReady());
    // Also guards front() and back() below against an empty list.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (ModelDownloadProgress{0, ModelDownloadCopy::downloading(), 0}));
    EXPECT_EQ(reports.back().fraction, 1);
    EXPECT_EQ(reports.back().label, ModelDownloadCopy::downloading());
    // The bytes received grow with the fraction, up to what the server sent.
    EXPECT_EQ(reports.back().received, static_cast<std::int64_t>(archive.size() + embeddingBytes.size()));
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1].fraction, reports[i].fraction);
        EXPECT_LE(reports[i - 1].received, reports[i].received);
    }

    // In place: nothing is fetched again.
    const auto served = server.requests().size();
    EXPECT_EQ(run(), "");
    EXPECT_EQ(server.requests().size(), served);
}

TEST_F(DiarizerDownloadTest, AnArchiveThatDoesNotVerifyOrUnpackLeavesNothingBehind)
{
    const std::string pinnedTar = tarOf({{memberPath, network}});
    const std::string withoutMember = tarOf({{"models-3-0/model.int8.onnx", "int8"}});
    std::string damaged = bzip2(pinnedTar);
    // One changed byte keeps the length equal to the pinned one, so the size check passes and the
    // checksum has to catch it.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x5a);
    struct Case {
        const char* name;
        // What the catalog pins (as published) and what the server sends.
        std::string pinnedTar;
        std::function<Reply(const Request&)> reply;
        std::string error;
    };
    const std::vector<Case> cases{
        {"other bytes of the published size", pinnedTar, [&](const Request& r) { return serve(r, damaged); },
         "segmentation.tar.bz2 failed its checksum. The download is corrupt"},
        {"a longer file", pinnedTar, [&](const Request& r) { return serve(r, bzip2(pinnedTar) + "trailing"); },
         "segmentation.tar.bz2 is " + std::to_string(bzip2(pinnedTar).size() + 8) + " bytes, expected " +
             std::to_string(bzip2(pinnedTar).size())},
        {"published without the member", withoutMember, [&](const Request& r) { return serve(r, bzip2(withoutMember)); },
         "segmentation.tar.bz2 does not contain models-3-0/model.onnx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes and releases the mutex itself, so it has to finish before the block below locks
        // it; the mutex isn't recursive.
        setArchive(c.pinnedTar);
        {
            std::lock_guard lock(mutex);
            script = [&](const Request& request, int) { return c.reply(request); };
        }
        EXPECT_EQ(run(), c.error);
        EXPECT_FALSE(std::filesystem::exists(dir / "models" / DiarizerModelCatalog::segmentationFileName()));
        EXPECT_FALSE(std::filesystem::exists(dir / "models" / "segmentation.tar.bz2"));
        EXPECT_FALSE(catalog().state().isReady());
        // The embedding file may have been installed by this case, so the folder is cleared to
        // give the next one the same start.
        std::filesystem::remove_all(dir / "models");
    }

    // A damaged stream that is nonetheless the published one: a clear error, nothing kept.
    {
        std::lock_guard lock(mutex);
        // Set directly because setArchive would compress the bytes again. The catalog now pins the
        // digest of the damaged bytes, so verification passes and the failure comes from
        // unpacking.
        archive = damaged;
        script = nullptr;
    }
    EXPECT_EQ(run(), "segmentation.tar.bz2 is damaged and cannot be unpacked");
    for (const auto& name : folderContents())
        EXPECT_EQ(name, DiarizerModelCatalog::embeddingFileName()) << "left behind";
}

TEST_F(DiarizerDownloadTest, AFailedWriteOfTheMemberLeavesNoPartOfIt)
{
    {
        test::FaultyFileSystem faulty;
        faulty.failOperation("writeFileAtomically", DiarizerModelCatalog::segmentationFileName());
        // The faulty file system is in force only until this block ends, so the retry below writes
        // normally.
        FileSystem::Override installed(faulty);
        EXPECT_NE(run().find(DiarizerModelCatalog::segmentationFileName()), std::string::npos);
    }
    for (const auto& name : folderContents())
        EXPECT_EQ(name, DiarizerModelCatalog::embeddingFileName()) << "left behind";
    // The next attempt fetches the archive again and installs it.
    EXPECT_EQ(run(), "");
    EXPECT_EQ(test::readText(dir / "models" / DiarizerModelCatalog::segmentationFileName()), network);
}

TEST_F(DiarizerDownloadTest, AVerifiedArchiveAlreadyInPlaceIsUnpackedWithoutFetching)
{
    std::filesystem::create_directories(dir / "models");
    // These bytes match what catalog() will pin, since both come from the same field.
    test::writeText(dir / "models" / "segmentation.tar.bz2", archive);
    test::writeText(dir / "models" / DiarizerModelCatalog::embeddingFileName(), embeddingBytes);
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(test::readText(dir / "models" / DiarizerModelCatalog::segmentationFileName()), network);
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "segmentation.tar.bz2"));
}

} // namespace
} // namespace vellumo
