// lumora-cli --capture and the sample site's replay: a run captured against
// the loopback site, then run again against the capture alone, gives the same
// result, and the capture holds no cookie, password or picture bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_fixture.h"
#include "samplesite/Replay.h"
#include "testsite/TestSite.h"

namespace lumora::testing {
namespace {

class CaptureTest : public CliTest {
protected:
    // lumora-cli with `args` against `replay` alone, in a program folder of its
    // own: another machine, with nothing of the captured run's settings.
    CliRun Replayed(testsite::TestSite& replay, const std::string& args) {
        const fs::path home = home_ / "elsewhere";
        fs::create_directories(home);
        return Cli(args, false, "LUMORA_HOME='" + home.string() + "' http_proxy='" + replay.proxyUrl() + "' ");
    }

    static void Serve(testsite::TestSite& replay, const fs::path& capture) {
        samplesite::ServeReplay(replay, std::make_shared<samplesite::CaptureReplay>(capture));
    }

    static nlohmann::json Manifest(const fs::path& capture) {
        return nlohmann::json::parse(ReadText(capture / "manifest.json"));
    }

    // Every file of the capture, one after the other.
    static std::string AllBytes(const fs::path& capture) {
        std::string bytes;
        for (const auto& entry : fs::directory_iterator(capture)) bytes += ReadText(entry.path());
        return bytes;
    }
};

TEST_F(CaptureTest, ACapturedListReplaysAlikeAndKeepsNoSecret) {
    // The site sets a cookie; the program folder holds another; the address carries a password.
    std::string blocks;
    for (int k = 1; k <= 3; ++k) {
        const std::string id = std::to_string(k);
        blocks += "<div class=\"picbox\"><a href=\"/photo/" + id + ".html\" title=\"Album " + id +
                  "\"><img src=\"//img.pconline.com.cn/c" + id + ".jpg\"></a></div>";
    }
    site_.route("dp.pconline.com.cn", "/m/myphoto_p1_n15.html",
                Response::Text("<title>【x】Member_太平洋</title>" + blocks)
                    .Header("Set-Cookie", "visit=SITESECRET42; Path=/; Expires=Wed, 01 Jan 2098 00:00:00 GMT")
                    .Header("X-Kept", "yes"));
    std::ofstream(home_ / "cookies.txt") << ".pconline.com.cn\tTRUE\t/\tFALSE\t4102444800\tsession\tFILESECRET77\n";
    const fs::path capture = home_ / "capture";
    const std::string list = "list http://someone:PASSWORD99@dp.pconline.com.cn/m/ --json";

    const CliRun captured = Cli("--capture '" + capture.string() + "' " + list);
    ASSERT_EQ(captured.status, 0) << captured.out;
    ASSERT_FALSE(site_.requests().empty());
    EXPECT_NE(site_.requests().front().header("Cookie").find("FILESECRET77"), std::string::npos);

    const nlohmann::json manifest = Manifest(capture);
    EXPECT_EQ(manifest["format"], "lumora-capture");
    EXPECT_EQ(manifest["version"], 1);
    EXPECT_EQ(manifest["commandLine"].back(), "--json");
    ASSERT_EQ(manifest["fetches"].size(), 1u) << manifest.dump();
    const nlohmann::json& page = manifest["fetches"][0];
    EXPECT_EQ(page["address"], "http://dp.pconline.com.cn/m/myphoto_p1_n15.html");
    EXPECT_EQ(page["status"], 200);
    EXPECT_NE(ReadText(capture / page["headers"].get<std::string>()).find("X-Kept: yes\r\n"), std::string::npos);
    const std::string bytes = AllBytes(capture);
    for (const char* secret : {"SITESECRET42", "FILESECRET77", "PASSWORD99", "c29tZW9uZTpQQVNTV09SRDk5", "Set-Cookie"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;

    testsite::TestSite replay;
    Serve(replay, capture);
    site_.clearRequests();
    const CliRun replayed = Replayed(replay, list);
    EXPECT_EQ(replayed.status, 0);
    EXPECT_EQ(replayed.out, captured.out);
    EXPECT_TRUE(site_.requests().empty());
    EXPECT_EQ(replay.requestCount("/m/myphoto_p1_n15.html"), 1u);

    // A folder of other files is refused and left alone; an earlier capture is replaced.
    const fs::path other = home_ / "other";
    fs::create_directories(other);
    std::ofstream(other / "notes.txt") << "mine";
    const CliRun refused = Cli("--capture '" + other.string() + "' " + list, true);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find("not a capture (notes.txt)"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(other / "manifest.json"));
    EXPECT_EQ(ReadText(other / "notes.txt"), "mine");
    EXPECT_EQ(Cli("--capture '" + capture.string() + "' list http://dp.pconline.com.cn/nobody/").status, 1);
    EXPECT_EQ(Manifest(capture)["fetches"][0]["status"], 404);
    EXPECT_EQ(ReadText(capture / "000001.body"), "");
}

// Pages fetched twice answer in capture order; pictures are known by address
// alone and replayed as generated JPEGs, so the replayed download runs.
TEST_F(CaptureTest, ACapturedDownloadListsPicturesByAddressAndReplays) {
    auto answered = std::make_shared<std::atomic<int>>(0);
    site_.route("dp.pconline.com.cn", "/photo/list_2.html", [answered](const testsite::Request&) {
        if ((*answered)++ == 0) return Response::Status(503);
        return Response::Text("<li class=\"picture\"><img src=\"//img.pconline.com.cn/2/1_mthumb.jpg\">");
    });
    const fs::path capture = home_ / "capture";
    const CliRun captured = Cli("download http://dp.pconline.com.cn/m/ --albums all --capture '" + capture.string() +
                                "' --save '" + (home_ / "first").string() + "'");
    ASSERT_EQ(captured.status, 0) << captured.out;

    std::vector<std::string> pictures, albumTwo;
    const nlohmann::json manifest = Manifest(capture);
    for (const auto& fetch : manifest["fetches"]) {
        if (fetch["kind"] == "file") {
            EXPECT_EQ(fetch.size(), 2u) << fetch.dump();  // kind and address
            pictures.push_back(fetch["address"]);
        } else if (fetch["address"] == "http://dp.pconline.com.cn/photo/list_2.html") {
            albumTwo.push_back(std::to_string(fetch["status"].get<int>()));
        }
    }
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures,
              (std::vector<std::string>{"http://img.pconline.com.cn/1/1.jpg", "http://img.pconline.com.cn/2/1.jpg",
                                        "http://img.pconline.com.cn/3/1.jpg"}));
    EXPECT_EQ(albumTwo, (std::vector<std::string>{"503", "200"}));
    EXPECT_EQ(AllBytes(capture).find("JPEG"), std::string::npos);

    testsite::TestSite replay;
    Serve(replay, capture);
    const fs::path save = home_ / "second";
    const CliRun replayed =
        Replayed(replay, "download http://dp.pconline.com.cn/m/ --albums all --save '" + save.string() + "'");
    EXPECT_EQ(replayed.status, 0) << replayed.out;
    EXPECT_EQ(replay.requestCount("/photo/list_2.html"), 2u);
    for (int k = 1; k <= 3; ++k) {
        const std::string album = "Album " + std::to_string(k);
        EXPECT_TRUE(ReadText(save / "Member" / album / (album + " (1).jpg")).starts_with("\xFF\xD8\xFF")) << album;
    }
    EXPECT_EQ(replay.requestCount("/4/1.jpg"), 0u);
}

}  // namespace
}  // namespace lumora::testing
