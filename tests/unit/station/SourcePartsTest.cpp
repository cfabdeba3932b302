// SPDX-License-Identifier: GPL-3.0-or-later
// The parts the station's sources are built of: the formats they announce and
// encode, silence, playlists and folders, upstream title text and the queue
// between the reader thread and the broadcast clock.
#include "FfmpegInput.h"
#include "FfmpegSource.h"
#include "Playlist.h"
#include "SourceEncoder.h"
#include "SourceQueue.h"
#include "StreamHeaderBuilder.h"
#include "tests/support/PackedField.h"
#include "tests/support/ReferenceDecode.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <future>

using testsupport::ByValue;
using namespace station;
using namespace std::chrono_literals;

namespace {

class SourceFormatTest : public ::testing::TestWithParam<StationFormat> {};

// The stream header goes out before any frame is encoded, so what LAME makes
// must be exactly the format announced, and so must the silence between.
TEST_P(SourceFormatTest, AnnouncedEncodedAndSilentFramesAgree)
{
    const StationFormat f = GetParam();
    const FrameHeader announced = EncodedFormat(f);
    EXPECT_EQ(announced.sampleRate, f.sampleRate);
    EXPECT_EQ(announced.channels, f.channels);
    EXPECT_EQ(announced.bitrate, f.bitrateKbps * 1000);
    EXPECT_EQ(announced.layer, 3);

    SourceEncoder encoder(f);
    std::vector<std::int16_t> pcm(std::size_t(f.sampleRate) / 2 * f.channels, 1000);
    encoder.Encode(pcm.data(), f.sampleRate / 2);
    const auto frame = encoder.Next();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->header.SameStream(announced));
    EXPECT_EQ(frame->header.channels, announced.channels);
    EXPECT_EQ(frame->header.bitrate, announced.bitrate);

    const std::string silence = SilentFrame(announced);
    const auto parsed = ParseFrameHeader(reinterpret_cast<const std::uint8_t*>(silence.data()));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->SameStream(announced) && parsed->bitrate == announced.bitrate
                && parsed->channels == announced.channels);
    EXPECT_EQ(int(silence.size()), parsed->frameBytes);
    std::string run;
    for (int i = 0; i < 8; ++i)
        run += silence;
    const QByteArray decoded = testsupport::ReferenceDecode(std::vector<std::uint8_t>(run.begin(), run.end()));
    ASSERT_GT(decoded.size(), 0);
    EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end(), [](char b) { return b == 0; }));

    const TStreamHeader h = BuildStreamHeader("S", announced, announced.bitrate / 8);
    EXPECT_EQ(ByValue(h.FormatIn.Format.nSamplesPerSec), std::uint32_t(f.sampleRate));
    EXPECT_EQ(ByValue(h.FormatIn.Format.nChannels), f.channels);
    EXPECT_EQ(ByValue(h.FormatIn.Format.nAvgBytesPerSec), std::uint32_t(f.bitrateKbps * 125));
    EXPECT_EQ(ByValue(h.FormatOut.Format.nSamplesPerSec), std::uint32_t(f.sampleRate));
    EXPECT_EQ(ByValue(h.FormatOut.Format.nBlockAlign), f.channels * 2);
}

INSTANTIATE_TEST_SUITE_P(Layer3, SourceFormatTest,
                         ::testing::Values(StationFormat{8000, 1, 8}, StationFormat{11025, 2, 24},
                                           StationFormat{12000, 2, 32}, StationFormat{16000, 1, 64},
                                           StationFormat{22050, 2, 64}, StationFormat{24000, 2, 160},
                                           StationFormat{32000, 1, 32}, StationFormat{44100, 2, 128},
                                           StationFormat{48000, 2, 320}));

TEST(PlaylistTest, EntriesOfM3uAndPlsTexts)
{
    struct Case {
        const char* text;
        std::string base;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"#EXTM3U\r\n#EXTINF:3,A - B\r\na.mp3\r\n\r\n/abs/b.flac\nfilename.ogg\n", "/music",
         {"/music/a.mp3", "/abs/b.flac", "/music/filename.ogg"}},
        {"[playlist]\nNumberOfEntries=2\nFile1=http://radio.example/live\nTitle1=Live\nLength1=-1\nFile2=b.mp3\nVersion=2\n",
         "/m", {"http://radio.example/live", "/m/b.mp3"}},
        {"stream\n", "http://127.0.0.1:8000/list/radio.pls?x=1", {"http://127.0.0.1:8000/list/stream"}},
        {"# only comments\n\n", "/m", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Playlist::ParseText(c.text, c.base), c.entries) << c.text;
}

TEST(PlaylistTest, FolderPlaysItsAudioFilesInOrderAndLoops)
{
    QTemporaryDir dir;
    for (const char* name : {"b.flac", "a.mp3", "cover.jpg", ".hidden.mp3", "sub/c.ogg"}) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        std::ofstream(path.toStdString()) << "x";
    }
    const std::string root = dir.path().toStdString();
    const std::vector<std::string> order = {root + "/a.mp3", root + "/b.flac", root + "/sub/c.ogg"};
    Playlist inOrder(root, false);
    std::vector<std::string> played;
    for (int i = 0; i < 6; ++i, inOrder.Advance())
        played.push_back(inOrder.Current());
    EXPECT_EQ(std::vector(played.begin(), played.begin() + 3), order);
    EXPECT_EQ(std::vector(played.begin() + 3, played.end()), order);

    Playlist shuffled(root, true);
    std::vector<std::string> round;
    for (int i = 0; i < 3; ++i, shuffled.Advance())
        round.push_back(shuffled.Current());
    std::sort(round.begin(), round.end());
    EXPECT_EQ(round, order);
}

TEST(UpstreamTextTest, IcyTitlesAndTagTextBecomeWindows1252)
{
    EXPECT_EQ(IcyStreamTitle("StreamTitle='Guns N' Roses - Don't Cry';StreamUrl='';"), "Guns N' Roses - Don't Cry");
    EXPECT_EQ(IcyStreamTitle("StreamTitle='Cut"), "Cut");
    EXPECT_EQ(IcyStreamTitle("StreamUrl='x';"), std::nullopt);
    EXPECT_EQ(IcyStreamTitle("StreamTitle='';"), "");

    EXPECT_EQ(UpstreamText("Caf\xC3\xA9 \xE2\x80\x93 \xCE\xA9"), "Caf\xE9 \x96 ?"); // UTF-8, Omega lacking
    EXPECT_EQ(UpstreamText("Caf\xE9"), "Caf\xE9");                                 // Latin-1 as it is
    EXPECT_EQ(UpstreamText("a\nb"), "a?b");                                         // no control bytes
    EXPECT_EQ(ShownName("http://user:secret@host:8000/live"), "http://host:8000/live");
    EXPECT_EQ(ShownName("http://host/a@b"), "http://host/a@b");
}

AudioFrame FrameOf(char byte, double seconds)
{
    return {std::make_shared<const std::string>(1, byte), seconds};
}

TEST(SourceQueueTest, DryQueueGivesSilenceUntilAudioHasGathered)
{
    SourceQueue queue(1.0, 0.25, FrameOf('s', 0.1));
    EXPECT_EQ(*queue.Pop().bytes, "s");
    ASSERT_TRUE(queue.Push(FrameOf('a', 0.1)));
    ASSERT_TRUE(queue.Push(FrameOf('b', 0.1)));
    EXPECT_EQ(*queue.Pop().bytes, "s"); // 0.2 s gathered is less than the prebuffer
    ASSERT_TRUE(queue.Push(FrameOf('c', 0.1)));
    std::string played;
    for (int i = 0; i < 4; ++i)
        played += *queue.Pop().bytes;
    EXPECT_EQ(played, "abcs");
    // Having run dry again, it gathers the prebuffer once more.
    ASSERT_TRUE(queue.Push(FrameOf('d', 0.1)));
    EXPECT_EQ(*queue.Pop().bytes, "s");
}

TEST(SourceQueueTest, FullQueueHoldsTheReaderUntilTheClockTakesOrItCloses)
{
    SourceQueue queue(0.2, 0, FrameOf('s', 0.1));
    ASSERT_TRUE(queue.Push(FrameOf('a', 0.1)));
    ASSERT_TRUE(queue.Push(FrameOf('b', 0.1)));
    auto third = std::async(std::launch::async, [&] { return queue.Push(FrameOf('c', 0.1)); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(*queue.Pop().bytes, "a");
    ASSERT_EQ(third.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(third.get());

    auto fourth = std::async(std::launch::async, [&] { return queue.Push(FrameOf('d', 0.1)); });
    auto sleeper = std::async(std::launch::async, [&] { return queue.Sleep(60s); });
    queue.Close();
    ASSERT_EQ(fourth.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(fourth.get());
    ASSERT_EQ(sleeper.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(sleeper.get());
}

} // namespace
