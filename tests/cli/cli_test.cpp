// lumora-cli as a user runs it: a real process against the loopback site.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/AlbumSelection.h"
#include "cli/cli_fixture.h"
#include "testsite/TestSite.h"

namespace lumora::testing {
namespace {

TEST_F(CliTest, ListPrintsTheAlbums) {
    CliRun run = Cli("list http://dp.pconline.com.cn/m/");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("0001\tAlbum 1\t未知\t\thttp://dp.pconline.com.cn/photo/list_1.html\t"
                           "http://img.pconline.com.cn/c1.jpg\n"),
              std::string::npos)
        << run.out;

    run = Cli("list http://dp.pconline.com.cn/m/ --json");
    ASSERT_EQ(run.status, 0);
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["spaceName"], "Member/");
    ASSERT_EQ(json["albums"].size(), 3u);
    EXPECT_EQ(json["albums"][2]["title"], "Album 3");
    EXPECT_EQ(json["albums"][2]["pictureCount"], -1);

    EXPECT_EQ(Cli("list").status, 2);
    EXPECT_EQ(Cli("list a b").status, 2);
    EXPECT_EQ(Cli("frobnicate").status, 2);
    EXPECT_EQ(Cli("--help").status, 0);
}

TEST_F(CliTest, DownloadPicksAlbumsAndReportsFailures) {
    const fs::path save = home_ / "out";
    CliRun run = Cli("download http://dp.pconline.com.cn/m/ --albums 1,3 --save '" + save.string() + "'");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::exists(save / "Member" / "Album 1" / "Album 1 (1).jpg"));
    EXPECT_FALSE(fs::exists(save / "Member" / "Album 2"));
    EXPECT_TRUE(fs::exists(save / "Member" / "Album 3" / "Album 3 (1).jpg"));

    site_.route("img.pconline.com.cn", "/2/1.jpg", Response::Status(404));
    run = Cli("download http://dp.pconline.com.cn/m/ --albums 2");  // the save folder is remembered
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("失败："), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("HTTP 错误 404"), std::string::npos) << run.out;

    EXPECT_EQ(Cli("download http://dp.pconline.com.cn/m/ --albums 4").status, 2);
    EXPECT_EQ(Cli("download").status, 2);
}

TEST_F(CliTest, HelpVersionAndValueErrors) {
    CliRun run = Cli("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("lumora-cli ")) << run.out;
    for (std::string command : {"list", "download", "retry", "archive", "options", "params", "names"}) {
        run = Cli(command + " --help");
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage: lumora-cli " + command), std::string::npos) << run.out;
        EXPECT_EQ(Cli(command + " -h").status, 0) << command;
        EXPECT_EQ(Cli("help " + command).out, run.out) << command;
    }
    EXPECT_EQ(Cli("help").out, Cli("--help").out);
    // A clear message that names the command, and status 2.
    for (std::string bad :
         {"download http://x/ --albums", "options fix-format", "options fix-format maybe", "names --folder sideways",
          "archive --forget a --prune", "list http://x/ --bogus", "download http://x/ --save ''", "retry --log"}) {
        run = Cli(bad, true);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.out.find("lumora-cli " + bad.substr(0, bad.find(' ')) + ": "), std::string::npos) << run.out;
    }
    run = Cli("params --threads x", true);  // the dialog's own rule and message
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("参数错误"), std::string::npos) << run.out;
    run = Cli("download http://x/ --log '" + home_.string() + "'", true);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("cannot write the log"), std::string::npos) << run.out;
}

TEST_F(CliTest, OutputForPeopleScriptsAndTheLog) {
    std::string page;
    for (int n = 1; n <= 12; ++n) {
        const std::string name = "/many/" + std::to_string(n);
        page += "<li class=\"picture\"><img src=\"//img.pconline.com.cn" + name + "_mthumb.jpg\">";
        site_.route("img.pconline.com.cn", name + ".jpg",
                    n == 5 ? Response::Status(404) : Response::Text("JPEG" + std::to_string(n), "image/jpeg"));
    }
    site_.route("dp.pconline.com.cn", "/photo/list_1.html", Response::Text(page));
    ASSERT_EQ(Cli("params --retries 0").status, 0);
    const std::string download =
        "download http://dp.pconline.com.cn/m/ --albums 1 --save '" + (home_ / "out").string() + "'";
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };

    // Not a terminal: status texts as lines, but no line per picture.
    CliRun run = Cli(download, true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(count(run.out, "已获取到"), 1u) << run.out;
    EXPECT_EQ(count(run.out, "已下载"), 1u) << run.out;
    EXPECT_NE(run.out.find("已获取到12张图片信息"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Album 1\t"), std::string::npos) << run.out;

    // Quiet: the summary and nothing else.
    run = Cli(download + " --quiet", true);
    EXPECT_EQ(run.out.find("已获取到"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("正在下载"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("已保存0张\t失败1张\t跳过11张"), std::string::npos) << run.out;

    // JSON events, one per line, and the log file: both name the failure and why.
    const fs::path log = home_ / "logs" / "run.log";
    fs::create_directories(log.parent_path());
    run = Cli(download + " --json --log '" + log.string() + "'");
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> events;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
    ASSERT_GE(events.size(), 5u) << run.out;
    EXPECT_EQ(events.front()["event"], "run-started");
    EXPECT_EQ(count(run.out, "\"picture-skipped\""), 11u);
    const auto failed =
        std::find_if(events.begin(), events.end(), [](const auto& e) { return e["event"] == "picture-failed"; });
    ASSERT_NE(failed, events.end());
    EXPECT_EQ((*failed)["reason"], "HTTP error status 404");
    EXPECT_EQ((*failed)["message"], "HTTP 错误 404");
    EXPECT_EQ((*failed)["index"], 4);
    EXPECT_EQ(events.back()["event"], "run-ended");
    EXPECT_EQ(events.back()["complete"], false);
    EXPECT_EQ(events.back()["failed"], 1);
    const std::string logged = ReadText(log);
    EXPECT_NE(logged.find("start\tdownload\t1 albums"), std::string::npos) << logged;
    EXPECT_NE(logged.find("(5).jpg\thttp://img.pconline.com.cn/many/5.jpg\tHTTP 错误 404"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("end\tincomplete\tsaved 0\tskipped 11\tfiltered 0\tfailed 1"), std::string::npos) << logged;
}

TEST_F(CliTest, SettingsCommandsWriteTheSettingsFile) {
    EXPECT_EQ(Cli("params --threads 16").status, 2);
    EXPECT_EQ(Cli("params --timeout 9").status, 2);
    CliRun run = Cli("params --threads 3 --timeout 65535");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("threads\t3\ntimeout\t65535\n"), std::string::npos) << run.out;
    EXPECT_EQ(fs::file_size(home_ / "soft.dat"), 19808u);
    // Out of its range, or of what the field holds: named, and nothing changes.
    const std::string shown = Cli("params").out;
    for (std::string bad : {"--threads 65537", "--max 100000", "--timeout -1", "--min 100 --max 50",
                            "--retries 2 --threads 0", "--threads 4 --retries 11", "--min 99999999999"}) {
        run = Cli("params " + bad, true);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_TRUE(run.out.starts_with("参数错误：")) << run.out;
        EXPECT_EQ(Cli("params").out, shown) << bad;
    }
    EXPECT_NE(Cli("params --threads 65537", true).out.find("线程数(1~15)"), std::string::npos);
    EXPECT_EQ(Cli("params --min 100 --max 0").status, 0);  // 0: no upper limit

    run = Cli("options list-only on");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("list-only\ton"), std::string::npos);
    EXPECT_NE(Cli("options").out.find("list-only\ton"), std::string::npos);  // kept across runs
    EXPECT_EQ(Cli("options bogus on").status, 2);

    run = Cli("names --base number --prefix '?9_' --folder none");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("prefix\t?9_"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("base\tnumber"), std::string::npos);
    EXPECT_EQ(Cli("names --prefix " + std::string(39, 'x')).status, 2);
    EXPECT_EQ(Cli("names --base sideways").status, 2);
}

TEST_F(CliTest, ExitStatusesTellTheTruth) {
    ASSERT_EQ(Cli("params --retries 0").status, 0);  // failures at once
    const std::string member = "http://dp.pconline.com.cn/m/";

    // list: 1 when the first page cannot be read or holds no album, with the reason.
    EXPECT_EQ(Cli("list " + member).status, 0);
    EXPECT_EQ(Cli("list ftp://x/").status, 2);
    EXPECT_EQ(Cli("download ftp://x/").status, 2);
    CliRun run = Cli("list http://dp.pconline.com.cn/nobody/", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("HTTP 错误 404"), std::string::npos) << run.out;
    run = Cli("list " + member, true, "env http_proxy=http://127.0.0.1:1 ");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("连接失败"), std::string::npos) << run.out;
    site_.route("dp.pconline.com.cn", "/away/myphoto_p1_n15.html", Response::Redirect("file:///etc/passwd"));
    EXPECT_EQ(Cli("list http://dp.pconline.com.cn/away/").status, 1);
    site_.route("dp.pconline.com.cn", "/empty/myphoto_p1_n15.html", Response::Text("<title>【x】Empty_太平洋</title>"));
    run = Cli("list http://dp.pconline.com.cn/empty/", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("页面中没有找到相册：地址可能有误，或网站的页面格式已改变"), std::string::npos) << run.out;
    // A service without an adapter is named, and nothing is fetched for it.
    site_.clearRequests();
    run = Cli("list https://photo.baidu.com/x", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("暂不支持从「百度相册」下载，目前只支持太平洋摄影部落"), std::string::npos) << run.out;
    EXPECT_TRUE(site_.requests().empty());

    // download: an album page that cannot be read is a failure, not "0 of 0".
    const std::string save = " --save '" + (home_ / "out").string() + "'";
    site_.route("dp.pconline.com.cn", "/photo/list_2.html", Response::Status(404));
    run = Cli("download " + member + " --albums 1-2" + save);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Album 2\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("相册页面读取失败：HTTP 错误 404"), std::string::npos) << run.out;
    // Pictures that an earlier run saved count as saved, but only as skipped.
    run = Cli("download " + member + " --albums 1" + save);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("已保存0张\t失败0张\t跳过1张"), std::string::npos) << run.out;
    EXPECT_EQ(Cli("download http://dp.pconline.com.cn/empty/" + save).status, 1);  // no album to pick
}

TEST_F(CliTest, RetryAndArchiveCommands) {
    const fs::path save = home_ / "out";
    const fs::path album = save / "Member" / "Album 2";
    site_.route("img.pconline.com.cn", "/2/1.jpg", Response::Status(404));
    CliRun run = Cli("download http://dp.pconline.com.cn/m/ --albums 1-2 --save '" + save.string() + "'");
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_FALSE(fs::exists(album / "pic.lumora"));
    EXPECT_NE(Cli("archive").out.find("pictures\t1\nfailures\t1\n"), std::string::npos);

    site_.route("img.pconline.com.cn", "/2/1.jpg", Response::Text("JPEG2", "image/jpeg"));
    run = Cli("retry");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Album 2\t" + (album.string() + "/") + "\t图片1张\t已保存1张\t失败0张"), std::string::npos)
        << run.out;
    EXPECT_TRUE(fs::exists(album / "Album 2 (1).jpg"));
    EXPECT_TRUE(fs::exists(album / "pic.lumora"));
    EXPECT_EQ(Cli("retry").status, 0);  // nothing left to retry
    EXPECT_EQ(Cli("retry now").status, 2);

    // A run of all three skips the two saved, fetches the third.
    run = Cli("download http://dp.pconline.com.cn/m/ --albums all");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("以前已下载"), std::string::npos) << run.out;
    EXPECT_NE(Cli("archive").out.find("pictures\t3\n"), std::string::npos);

    fs::remove(album / "Album 2 (1).jpg");
    EXPECT_NE(Cli("archive --prune").out.find("pruned\t1\n"), std::string::npos);
    run = Cli("archive --forget http://dp.pconline.com.cn/photo/list_1.html");
    EXPECT_NE(run.out.find("forgotten\t1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pictures\t1\n"), std::string::npos) << run.out;
    EXPECT_EQ(Cli("archive --bogus").status, 2);
}

TEST_F(CliTest, RetriesLimitsAndSkipSavedAreSettings) {
    EXPECT_EQ(Cli("params --retries 11").status, 2);
    EXPECT_EQ(Cli("params --retries x").status, 2);
    CliRun run = Cli("params --retries 0");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("retries\t0\n"), std::string::npos) << run.out;
    EXPECT_NE(Cli("params").out.find("retries\t0\n"), std::string::npos);
    EXPECT_EQ(Cli("params --limit-rate 1000000").status, 2);
    EXPECT_EQ(Cli("params --delay 60001").status, 2);
    run = Cli("params --limit-rate 2048 --delay 250");
    EXPECT_NE(run.out.find("limit-rate\t2048\ndelay\t250\n"), std::string::npos) << run.out;
    EXPECT_NE(ReadText(home_ / "lumora.ini").find("limit-rate=2048\nrequest-delay=250\n"), std::string::npos);
    EXPECT_NE(Cli("params").out.find("retries\t0\n"), std::string::npos);  // the other settings stay
    EXPECT_NE(Cli("options").out.find("skip-saved\ton"), std::string::npos);
    EXPECT_NE(Cli("options skip-saved off").out.find("skip-saved\toff"), std::string::npos);
    EXPECT_NE(ReadText(home_ / "lumora.ini").find("skip-saved=0"), std::string::npos);
    EXPECT_EQ(fs::file_size(home_ / "soft.dat"), 19808u);
}

TEST_F(CliTest, InterruptStopsTheRunLikeTheStopButton) {
    // Slow pictures, so that the signal comes while transfers run.
    std::string page;
    for (int n = 1; n <= 30; ++n) {
        page += "<li class=\"picture\"><img src=\"//img.pconline.com.cn/slow/" + std::to_string(n) + "_mthumb.jpg\">";
        Response slow = Response::Text("JPEG" + std::to_string(n), "image/jpeg");
        slow.delayBeforeHeaders = std::chrono::milliseconds(n == 1 ? 0 : 400);
        site_.route("img.pconline.com.cn", "/slow/" + std::to_string(n) + ".jpg", slow);
    }
    site_.route("dp.pconline.com.cn", "/photo/list_1.html", Response::Text(page));
    for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const fs::path save = home_ / ("out" + std::to_string(signal));
        const fs::path album = save / "Member" / "Album 1";
        const fs::path out = home_ / "stdout.txt";
        const pid_t pid = Spawn("download http://dp.pconline.com.cn/m/ --albums 1 --save '" + save.string() + "'", out);
        for (int wait = 0; wait < 500 && !fs::exists(album / "Album 1 (1).jpg"); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, signal);
        int raw = 0;
        waitpid(pid, &raw, 0);
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), status);
        const std::string printed = ReadText(out);
        EXPECT_NE(printed.find("Album 1\t"), std::string::npos) << printed;
        EXPECT_NE(printed.find("已终止下载"), std::string::npos) << printed;
        EXPECT_FALSE(fs::exists(album / "pic.lumora"));
        for (const auto& entry : fs::directory_iterator(album)) {
            EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
        }
    }
}

TEST_F(CliTest, ASecondInterruptQuitsAtOnceAndLeavesNoTemporaryFile) {
    // Pictures of 2 MB that trickle in, so that every worker holds its temporary file.
    std::string page;
    for (int n = 1; n <= 10; ++n) {
        const std::string name = "/big/" + std::to_string(n);
        page += "<li class=\"picture\"><img src=\"//img.pconline.com.cn" + name + "_mthumb.jpg\">";
        Response big = Response::Text(std::string(2 << 20, 'p'), "image/jpeg");
        big.chunkSize = 64 << 10;
        big.chunkDelay = std::chrono::milliseconds(200);
        site_.route("img.pconline.com.cn", name + ".jpg", big);
    }
    site_.route("dp.pconline.com.cn", "/photo/list_1.html", Response::Text(page));
    const fs::path album = home_ / "out" / "Member" / "Album 1";
    auto temporaryFiles = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(album))
            count += entry.path().filename().string().find(".part-") != std::string::npos;
        return count;
    };
    const pid_t pid =
        Spawn("download http://dp.pconline.com.cn/m/ --albums 1 --save '" + (home_ / "out").string() + "'",
              home_ / "stdout.txt");
    for (int wait = 0; wait < 500 && (!fs::exists(album) || temporaryFiles() < 5); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(temporaryFiles(), 5u);
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);  // any second signal
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(CliTest, AddressesAreTrimmedAndTheHistoryKeepsNoPassword) {
    EXPECT_EQ(Cli("list '  http://dp.pconline.com.cn/m/ '").status, 0);
    EXPECT_EQ(Cli("list 'http://user:secret@dp.pconline.com.cn/m/'").status, 0);
    const std::string soft = ReadText(home_ / "soft.dat");
    auto utf16 = [](const std::string& ascii) {
        std::string bytes;
        for (char c : ascii) bytes += std::string{c, '\0'};
        return bytes;
    };
    EXPECT_NE(soft.find(utf16("http://dp.pconline.com.cn/m/")), std::string::npos);
    EXPECT_EQ(soft.find(utf16("secret")), std::string::npos);
}

TEST_F(CliTest, LostOutputIsAFailureAndClosedStreamsStayClosed) {
    const std::string list = "list http://dp.pconline.com.cn/m/";
    auto redirected = [](const std::string& redirections) {
        return "sh -c 'exec \"$0\" \"$@\" " + redirections + "' ";
    };
    CliRun run = Cli(list, true, redirected(">/dev/full"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("lumora-cli: 无法写出结果：磁盘已满"), std::string::npos) << run.out;
    run = Cli(list, true, redirected(">&-"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("lumora-cli: 无法写出结果："), std::string::npos) << run.out;
    run = Cli("params --threads 99", true, redirected("2>/dev/full"));  // said where it still can
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("无法写出结果：磁盘已满（标准错误）"), std::string::npos) << run.out;

    // Started with all three closed: they stay /dev/null, so no file or
    // socket opened later (the proxy connection) takes what they are sent.
    Response slow = Response::Text("JPEG1", "image/jpeg");
    slow.delayBeforeHeaders = std::chrono::milliseconds(1500);
    site_.route("img.pconline.com.cn", "/1/1.jpg", slow);
    const std::string save = (home_ / "out").string();
    const std::string home = "LUMORA_HOME=" + home_.string(), proxy = "http_proxy=" + site_.proxyUrl();
    const char* argv[] = {"lumora-cli", "download", "http://dp.pconline.com.cn/m/", "--albums", "1", "--save",
                          save.c_str(), nullptr};
    const char* envp[] = {home.c_str(), proxy.c_str(), "no_proxy=", nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 0; fd <= 2; ++fd) close(fd);
        execve(LUMORA_CLI_PATH, const_cast<char**>(argv), const_cast<char**>(envp));
        _exit(127);
    }
    const fs::path album = home_ / "out" / "Member" / "Album 1";
    for (int wait = 0; wait < 250 && !fs::exists(album); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code error;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error), "/dev/null")
            << fd;
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    EXPECT_EQ(ReadText(album / "Album 1 (1).jpg"), "JPEG1");
}

TEST_F(CliTest, TwoProcessesShareTheArchive) {
    const fs::path out1 = home_ / "one.txt", out2 = home_ / "two.txt";
    const pid_t one =
        Spawn("download http://dp.pconline.com.cn/m/ --albums 1 --save '" + (home_ / "a").string() + "'", out1);
    const pid_t two =
        Spawn("download http://dp.pconline.com.cn/m/ --albums 2-3 --save '" + (home_ / "b").string() + "'", out2);
    for (pid_t pid : {one, two}) {
        int raw = 0;
        waitpid(pid, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    }
    EXPECT_NE(Cli("archive").out.find("pictures\t3\n"), std::string::npos);
}

TEST_F(CliTest, SettingsFilesThatAreNotWhatTheySeem) {
    const fs::path soft = home_ / "soft.dat";
    // Missing: made at once. Shown: never written again.
    ASSERT_EQ(Cli("params").status, 0);
    struct stat before {};
    stat(soft.c_str(), &before);
    for (const char* show : {"params", "options", "names"}) EXPECT_EQ(Cli(show).status, 0);
    struct stat after {};
    stat(soft.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A pipe, a link to a device, a folder: read as nothing, never replaced,
    // and a change says it could not be saved.
    fs::remove(soft);
    ASSERT_EQ(mkfifo(soft.c_str(), 0600), 0);
    CliRun run = Cli("params --threads 3", true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("无法读取设置文件"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("设置保存失败"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::is_fifo(soft));
    fs::remove(soft);
    fs::create_symlink("/dev/null", soft);
    EXPECT_EQ(Cli("params --threads 3").status, 1);
    EXPECT_TRUE(fs::is_symlink(soft));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    fs::remove(soft);
    fs::create_directory(soft);
    EXPECT_EQ(Cli("params --threads 3").status, 1);
    EXPECT_TRUE(fs::is_directory(soft));
}

TEST_F(CliTest, AnUnreadableSettingsFileIsReportedAndKept) {
    ASSERT_EQ(Cli("params --threads 7").status, 0);
    const std::string kept = ReadText(home_ / "soft.dat");
    fs::permissions(home_ / "soft.dat", fs::perms::none);
    std::string asUser;
    if (geteuid() == 0) {
        // Root reads anything: run as a user who cannot.
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
        fs::permissions(home_, fs::perms::all);
        asUser = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    CliRun run =
        Cli("download http://dp.pconline.com.cn/m/ --albums 1 --save '" + (home_ / "out").string() + "'", true, asUser);
    EXPECT_NE(run.out.find("无法读取设置文件"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("没有权限"), std::string::npos) << run.out;
    fs::permissions(home_ / "soft.dat", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadText(home_ / "soft.dat"), kept);  // the user's settings are all still there
}

TEST_F(CliTest, MemoryStaysBoundedWhateverArrives) {
    // Sanitizers change the memory a process takes (clang says so only through __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers change the memory a process takes";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "sanitizers change the memory a process takes";
#endif
#endif
    Response picture = Response::Text(std::string(200 << 20, 'p'), "image/jpeg");
    picture.announceLength = false;
    site_.route("img.pconline.com.cn", "/1/1.jpg", picture);
    int status = -1;
    const long pictureMB = PeakMegabytes(
        "download http://dp.pconline.com.cn/m/ --albums 1 --save '" + (home_ / "out").string() + "'", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fs::file_size(home_ / "out" / "Member" / "Album 1" / "Album 1 (1).jpg"), 200u << 20);
    EXPECT_LT(pictureMB, 64);

    Response large = Response::Text(std::string(150 << 20, '<'));
    large.announceLength = false;
    site_.route("dp.pconline.com.cn", "/m/myphoto_p1_n15.html", large);
    const long largeMB = PeakMegabytes("list http://dp.pconline.com.cn/m/", status);
    // The page stops at its 64 MB limit, held once.
    EXPECT_LT(largeMB, 100);
}

TEST(AlbumSelectionTest, NumbersAndRanges) {
    using cli::ParseAlbumSelection;
    EXPECT_EQ(*ParseAlbumSelection("all", 3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(*ParseAlbumSelection("3,1-2,2", 5), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(ParseAlbumSelection("0", 5));
    EXPECT_FALSE(ParseAlbumSelection("6", 5));
    EXPECT_FALSE(ParseAlbumSelection("3-1", 5));
    EXPECT_FALSE(ParseAlbumSelection("1,,2", 5));
    EXPECT_FALSE(ParseAlbumSelection("x", 5));
    EXPECT_TRUE(ParseAlbumSelection("all", 0)->empty());
}

TEST_F(CliTest, ListCutAtThePageBoundFailsAndSaysSo) {
    // A member whose pages never end; the bound is lowered for the test.
    site_.fallback([](const testsite::Request& request) {
        const std::string n = std::to_string(std::stoi(request.path.substr(request.path.find("_p") + 2)));
        return Response::Text("<title>【x】Endless_太平洋</title><div class=\"picbox\"><a href=\"/photo/e" + n +
                              ".html\" title=\"E" + n + "\"><img src=\"c.jpg\"></a></div><a href=\"n\">下一页</a>");
    });
    CliRun run = Cli("list -q http://dp.pconline.com.cn/endless/", true, "env LUMORA_MAX_LIST_PAGES=3 ");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("0003\tE3\t"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("0004\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("相册列表超过3页，只读取了前3页，其余相册没有列出"), std::string::npos) << run.out;
}

// A picture the size window refuses is no failure, and a retry that cannot
// read the archive does not pretend there was nothing to retry.
TEST_F(CliTest, FilteredPicturesAndAnUnreadableArchiveTellTheTruth) {
    const std::string member = "http://dp.pconline.com.cn/m/";
    const std::string save = " --save '" + (home_ / "out").string() + "'";
    site_.route("img.pconline.com.cn", "/2/1.jpg", Response::Text(std::string(5000, 'p'), "image/jpeg"));
    ASSERT_EQ(Cli("params --max 4").status, 0);
    CliRun run = Cli("download " + member + " --albums 1-2" + save);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("跳过1张（大小不在设定范围内）"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(home_ / "out/Member/Album 2/pic.lumora"));
    run = Cli("download " + member + " --albums 2 --json" + save);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"event\":\"picture-filtered\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"message\":\"大小不在设定范围内\""), std::string::npos) << run.out;
    EXPECT_EQ(site_.requestCount("/2/1.jpg"), 1u);  // the same window asks no second time

    std::ofstream(home_ / "archive.sqlite3", std::ios::trunc) << std::string(4096, 'x');
    run = Cli("retry", true);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("无法读取上次失败的图片"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("上次下载没有失败的图片"), std::string::npos) << run.out;
}

// The settings commands read and change settings alone: the cookie file,
// which a controller would load and save again, is left as it is.
TEST_F(CliTest, SettingsCommandsLeaveTheCookieFileAlone) {
    const std::string cookies =
        "# kept by hand\n.pconline.com.cn\tTRUE\t/\tFALSE\t4102444800\tsession\tabc\n\n# the end\n";
    std::ofstream(home_ / "cookies.txt") << cookies;
    fs::permissions(home_ / "cookies.txt", fs::perms::owner_read | fs::perms::owner_write);
    const auto before = fs::last_write_time(home_ / "cookies.txt");
    EXPECT_EQ(Cli("params --threads 4").status, 0);
    EXPECT_EQ(Cli("names --prefix x").status, 0);
    EXPECT_EQ(Cli("options fix-order on").status, 0);
    EXPECT_EQ(Cli("options skip-saved off").status, 0);
    EXPECT_EQ(ReadText(home_ / "cookies.txt"), cookies);
    EXPECT_EQ(fs::last_write_time(home_ / "cookies.txt"), before);
    EXPECT_NE(Cli("params").out.find("threads\t4\n"), std::string::npos);
}

}  // namespace
}  // namespace lumora::testing
