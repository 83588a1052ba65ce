// End-to-end: the real daemon reads a MegaRAID controller with enclosures, drives and a logical
// drive from the RAID library stand-in and writes its tree; the scenario changes while it runs.
#include "daemon_test_run.h"
#include "testing/TextFiles.h"
#include "temp_root.h"
#include "testdata_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


namespace {



// The outline of the element starting at the line given: elements that carry structure (element
// children or an Nr) as "Name[Nr](children)", the Name of a Port or LogDrive as 'text'.
std::string outline(const std::vector<std::string> &lines, size_t *at)
{
    auto indent = [](const std::string &l) { return l.find_first_not_of(' '); };
    const std::string &open = lines[*at];
    size_t depth = indent(open);
    // The name runs from just after the '<' to the first space, '/' or '>'; for "  <Adapter
    // Nr=\"0\">" the depth is 2 and the name is "Adapter".
    std::string name = open.substr(depth + 1, open.find_first_of(" />", depth + 1) - depth - 1);
    std::string out = name;
    // The Nr attribute is looked for anywhere on the line; for Nr="12" the outline gains "[12]".
    size_t nr = open.find(" Nr=\"");
    if (nr != std::string::npos)
        out += "[" + open.substr(nr + 5, open.find('"', nr + 5) - nr - 5) + "]";
    ++*at;
    // A self-closing element, or one whose end tag shares its line, has no child lines, so only
    // its name and Nr are returned.
    if (open.find("/>") != std::string::npos || open.find("</") != std::string::npos)
        return out;
    std::string children;
    // Only Port and LogDrive show their Name text; for every other element, one-line children are
    // dropped from the outline.
    bool named = name == "Port" || name == "LogDrive";
    // Children are exactly the following lines indented deeper than this element, so the loop
    // stops at this element's end tag or at a sibling.
    while (*at < lines.size() && indent(lines[*at]) > depth) {
        const std::string &l = lines[*at];
        // A one-line element without an Nr is a value, not structure, and is skipped, apart from a
        // Name under Port or LogDrive.
        bool leaf = l.find("</") != std::string::npos && l.find(" Nr=\"") == std::string::npos;
        bool empty = l.find("/>") != std::string::npos && l.find(" Nr=\"") == std::string::npos;
        if (leaf || empty) {
            if (named && l.compare(indent(l), 6, "<Name>") == 0)
                children += (children.empty() ? "'" : " '") + l.substr(indent(l) + 6, l.find("</") - indent(l) - 6) + "'";
            ++*at;
            continue;
        }
        // The recursive call moves *at past the whole child, end tag included, so the loop resumes
        // at the next sibling.
        children += (children.empty() ? "" : " ") + outline(lines, at);
    }
    // Consumes this element's own end tag, found at the same indent, so the caller does not see it
    // as a sibling.
    if (*at < lines.size() && indent(lines[*at]) == depth)
        ++*at; // the end tag
    return children.empty() ? out : out + "(" + children + ")";
}

// The tree is split into lines because outline depends on one element per line with space
// indentation; an adapter with no matching Nr yields "".
std::string adapterOutline(const std::string &tree, const std::string &nr)
{
    std::vector<std::string> lines;
    std::istringstream in(tree);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("<Adapter Nr=\"" + nr + "\">") != std::string::npos)
            return outline(lines, &i);
    return "";
}

// The text of the first element named name after the start tag of the element given.
std::string valueIn(const std::string &tree, const std::string &element, const std::string &name)
{
    // Missing element or value both give "-". The value search starts at the element but is not
    // bounded by its end tag, so it can return a later element's value.
    size_t at = tree.find(element);
    if (at == std::string::npos)
        return "-";
    size_t v = tree.find("<" + name + ">", at);
    size_t end = tree.find("</" + name + ">", v);
    // name.size() + 2 skips the "<name>" start tag; for PowerOnHours that is 14 characters.
    return v == std::string::npos || end == std::string::npos ? "-" : tree.substr(v + name.size() + 2, end - v - name.size() - 2);
}

class CalvoranMegaRaid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As a subreaper, this process adopts orphaned descendants of the daemon, so they can
        // still be waited for and killed.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // Every test starts from this application-library scenario; tests then add the RAID
        // scenario before start().
        scenario("appHelper", R"({"hostState": 3, "config": {"0x1aa0/0": 1}})");
    }
    void TearDown() override
    {
        daemontest::killLeftovers({pid_});
        // The daemon's stderr must hold no sanitizer or undefined-behaviour reports, whatever the
        // test did.
        std::string err = tmp_.read("/stderr");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    }
    void scenario(const std::string &lib, const std::string &json)
    {
        ASSERT_TRUE(daemontest::writeScenario(root_, lib, json));
    }
    void start() { pid_ = daemontest::startDaemon(daemontest::daemonBuild().bin, root_, root_, {"-D"}, 30); }
    void stop()
    {
        // After SIGINT the daemon is polled with WNOHANG until reaped, and must exit normally with
        // status 0.
        ASSERT_EQ(kill(pid_, SIGINT), 0);
        int status = 0;
        ASSERT_TRUE(waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, daemontest::kEventSeconds));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // pid_ is reset so later teardown is not handed a process that was already reaped.
        pid_ = -1;
    }
    static bool waitUntil(const std::function<bool()> &done, double seconds)
    {
        return daemontest::waitUntil(done, seconds);
    }
    std::string tree() const { return daemontest::readLocked(root_ + "/var/RAIDStorageDeviceTree.xml"); }
    std::string log() const { return tmp_.read("/var/LogFile.Calvoran.log"); }
    // The tree once it shows what holds; empty when it never does.
    std::string treeWhen(const std::function<bool(const std::string &)> &holds,
                         double seconds = daemontest::kEventSeconds)
    {
        std::string t;
        // The lambda stores each read in t, so the tree returned is the very one that satisfied
        // holds.
        return waitUntil([&] { return holds(t = tree()); }, seconds) ? t : "";
    }

    static constexpr const char *kTree1 =
        "Adapter[0](LogicalDrive[4](Layout(Container[0](PhysDrive[9] PhysDrive[5]))) Battery "
        "Port('Port 0 - 3' Enclosure(Processor(Fan Fan PowerSupply TemperatureSensor) "
        "PhysicalDrive[12] PhysicalDrive[10] PhysicalDrive[9](Layout(LogDrive[4]('data'))) "
        "PhysicalDrive[5](Layout(LogDrive[4]('data')))) Enclosure(Processor PhysicalDrive[30])) "
        "Port('Port 4 - 7') Port('SAS Backplane' PhysicalDrive[20]))";
    // Unlike kTree1, drive 41 takes drive 5's place in the container and the enclosure, and has no
    // Layout of its own.
    static constexpr const char *kTree2 =
        "Adapter[0](LogicalDrive[4](Layout(Container[0](PhysDrive[9] PhysDrive[41]))) Battery "
        "Port('Port 0 - 3' Enclosure(Processor(Fan Fan PowerSupply TemperatureSensor) "
        "PhysicalDrive[12] PhysicalDrive[10] PhysicalDrive[9](Layout(LogDrive[4]('data'))) PhysicalDrive[41]) "
        "Enclosure(Processor PhysicalDrive[30])) Port('Port 4 - 7') Port('SAS Backplane' PhysicalDrive[20]))";

    // Runs the documented scenario; leaves its two trees in *first and *second.
    void documentedRun(std::string *first, std::string *second)
    {
        scenario("raid", testData("megaraid.json"));
        start();
        *first = treeWhen([](const std::string &t) { return t.find("<PhysicalDrive Nr=\"20\">") != std::string::npos; });
        ASSERT_NE(*first, "") << log();
        EXPECT_EQ(CountOf(*first, "<Adapter "), 1);
        EXPECT_EQ(adapterOutline(*first, "0"), kTree1) << *first;
        EXPECT_EQ(valueIn(*first, "<PhysicalDrive Nr=\"12\">", "RatedEndurancePercent"), "50");
        EXPECT_EQ(valueIn(*first, "<PhysicalDrive Nr=\"12\">", "PowerOnHours"), "1000");
        EXPECT_EQ(valueIn(*first, "<PhysicalDrive Nr=\"9\">", "Status"), "Operational");
        std::string numbers;
        // 22 is the length of "<svrPhysicalDeviceIdx>"; the loop gathers each index in document
        // order.
        for (size_t p = first->find("<svrPhysicalDeviceIdx>"); p != std::string::npos;
             p = first->find("<svrPhysicalDeviceIdx>", p + 1))
            numbers += first->substr(p + 22, first->find('<', p + 22) - p - 22) + " ";
        // Six physical drives are expected to be numbered 1 to 6 in the order they are written.
        EXPECT_EQ(numbers, "1 2 3 4 5 6 ");

        // The scenario is rewritten while the daemon runs; the wait below holds until drive 41
        // appears.
        scenario("raid", testData("megaraid-step2.json"));
        *second = treeWhen([](const std::string &t) { return t.find("<PhysicalDrive Nr=\"41\">") != std::string::npos; });
        ASSERT_NE(*second, "") << log();
        EXPECT_EQ(adapterOutline(*second, "0"), kTree2) << *second;
        EXPECT_EQ(valueIn(*second, "<PhysicalDrive Nr=\"9\">", "Status"), "Failed");
        EXPECT_NE(log().find("infoEventCount = 1 set oobMRCache->ctrlCacheStatus[0]->ctrlCacheObsolete "), std::string::npos);
        stop();
    }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    pid_t pid_ = -1;
};

TEST_F(CalvoranMegaRaid, ControllerTreeFollowsAFailedDriveAndAReplacedMember)
{
    std::string first, second;
    documentedRun(&first, &second);
    // Handed to the event logger once, in the pass that read the controller.
    EXPECT_EQ(CountOf(log(), "Calvoran_startScheduleMRControllerSelEvents():\t update oobMRCache for ctrlIdx=0 ctrlid=0x010"), 1);
}

TEST_F(CalvoranMegaRaid, FirstCompletePassWritesTheTree)
{
    scenario("raid", testData("megaraid.json"));
    start();
    std::string t = treeWhen([](const std::string &x) { return x.find("<PhysicalDrive Nr=\"20\">") != std::string::npos; });
    ASSERT_NE(t, "");
    // The first pass defers the controller; the second reads it in full and writes it.
    const std::string pass = "updateRAIDStorageTree():\t Use Out-of-Band RAID data!";
    std::string text = log();
    // These are the second and third occurrences of the pass marker; the write must fall between
    // them, meaning the second pass wrote the tree.
    size_t second = text.find(pass, text.find(pass) + 1);
    size_t third = text.find(pass, second + 1);
    size_t written = text.find("Have successfully written RST XML file!");
    EXPECT_LT(second, written);
    EXPECT_LT(written, third);
    stop();
}

TEST_F(CalvoranMegaRaid, ControllerLeavingTheListRebuildsTheCache)
{
    std::string two = testData("megaraid.json");
    // The new controller is inserted before the last ']' of the JSON, so it joins the last array
    // in the text.
    two.insert(two.rfind(']'), R"(, {"id": 17, "number": 1, "pds": [{"id": 3, "enclosure": 65535, "slot": 0}]})");
    scenario("raid", two);
    start();
    ASSERT_NE(treeWhen([](const std::string &t) { return t.find("<Adapter Nr=\"1\">") != std::string::npos &&
                                                         t.find("<PhysicalDrive Nr=\"3\">") != std::string::npos; }),
              "")
        << log();
    // This is the baseline count of erase messages, so the check below sees just the one erase
    // caused by removal.
    int erased = CountOf(log(), "Calvoran_eraseScheduleMRCtrl_SelEvents(): ");
    scenario("raid", testData("megaraid.json"));
    std::string one = treeWhen([](const std::string &t) {
        return t.find("<Adapter Nr=\"1\">") == std::string::npos && t.find("<PhysicalDrive Nr=\"20\">") != std::string::npos;
    });
    ASSERT_NE(one, "") << log();
    EXPECT_EQ(adapterOutline(one, "0"), kTree1);
    // Removing controller 1 must erase registrations exactly once.
    EXPECT_EQ(CountOf(log(), "Calvoran_eraseScheduleMRCtrl_SelEvents(): "), erased + 1) << "registrations erased";
    EXPECT_NE(log().find("First call or ctrlCount has changed  sl_ctrlList.count=1"), std::string::npos);
    stop();
}

// Leaves the documented scenario's trees under examples/megaraid-tree in the build tree.
TEST_F(CalvoranMegaRaid, DocumentedTree)
{
    std::string first, second;
    documentedRun(&first, &second);
    ASSERT_STRNE(daemontest::daemonBuild().examples, "") << "this build leaves no documented outputs";
    std::string dir = std::string(daemontest::daemonBuild().examples) + "/megaraid-tree";
    // The directory is created through the shell, and a nonzero exit fails the test before
    // anything is written.
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/tree-1.xml") << first;
    std::ofstream(dir + "/tree-2.xml") << second;
    // A reference build compares its trees byte for byte with the native daemon's saved outputs.
    if (*daemontest::daemonBuild().reference) {
        // The BMC's build reads the same records into the same trees as the native daemon.
        EXPECT_EQ(first, daemontest::nativeOutput("megaraid-tree/tree-1.xml"));
        EXPECT_EQ(second, daemontest::nativeOutput("megaraid-tree/tree-2.xml"));
    }
}

} // namespace
