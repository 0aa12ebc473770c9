// The robot's usbSearch script against fake device trees (a by-id folder, a
// sysfs tree), and the path scan reading its real output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pty_peer.h"
#include "serial.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

// Runs the real script in a child shell, with environment variables that point it at device trees
// built in temporary folders, and compares its complete output. An output line holds a device
// name, a space, the tty, a colon and the device path. The last test goes one step further: it
// installs the script in a robot root, lets SERInit run it and checks that the ports found there
// reach the right pseudo-terminals.
const std::string SCRIPT = testkit::SourcePath("robot/bin/usbSearch");

// The assignments in env stand before the command, so the shell applies them to this one run and
// the test's own environment stays unchanged. Callers must quote their values for the shell.
std::string RunScript(const std::string& env)
{
    std::string out;
    FILE* p = popen((env + " " + SCRIPT).c_str(), "r");
    if (p == nullptr) return out;
    char buf[512];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose returns the wait status, so 0 means that the script ended normally with exit code 0.
    EXPECT_EQ(pclose(p), 0);
    return out;
}

// The target is stored as given and need not exist. A relative one counts from the folder of the
// link: "../../ttyACM0" in dev/serial/by-id leads to dev/ttyACM0.
void Link(const std::string& target, const std::string& link)
{
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(target, link);
}

}  // namespace

TEST(UsbSearch, ListsTheByIdFolder)
{
    testkit::TempRoot tree;
    // The script prints resolved paths, so the expected text needs the real location even if the
    // temporary folder is reached through a symbolic link.
    const std::string dev = fs::canonical(tree.Dir()).string() + "/dev";
    testkit::WriteFile(dev + "/ttyACM0", "");
    testkit::WriteFile(dev + "/ttyUSB0", "");
    const std::string byid = dev + "/serial/by-id";
    Link("../../ttyACM0", byid + "/usb-Talvik_IO_Board-if00");
    Link("../../ttyUSB0", byid + "/usb-Maker_GPS_Receiver_1234-if01-port0");
    Link("../../ttyUSB0", byid + "/usb-Odd Name:x-if00");  // unsafe characters become '_'
    Link("../../gone", byid + "/usb-Unplugged-if00");      // a stale link is left out
    // Lines come sorted by name, not in the order the links were made, and two names for ttyUSB0
    // give two lines. The space and the colon in "Odd Name:x" would clash with the separators of
    // the line.
    EXPECT_EQ(RunScript("USBSEARCH_BYID='" + byid + "'"), "usb-Maker_GPS_Receiver_1234-if01-port0 ttyUSB0:" + dev +
                                                              "/ttyUSB0\n"
                                                              "usb-Odd_Name_x-if00 ttyUSB0:" +
                                                              dev +
                                                              "/ttyUSB0\n"
                                                              "usb-Talvik_IO_Board-if00 ttyACM0:" +
                                                              dev + "/ttyACM0\n");
}

TEST(UsbSearch, FallsBackToSysfs)
{
    testkit::TempRoot tree;
    const std::string sys = tree.Dir() + "/sys";
    // The name is joined from manufacturer, product, serial and interface number, with the space
    // replaced: "Talvik", "IO Board", "A1" and "00" give usb-Talvik_IO_Board_A1-if00.
    const std::string acm = sys + "/devices/usb1/1-1";
    testkit::WriteFile(acm + "/idVendor", "1234\n");
    testkit::WriteFile(acm + "/idProduct", "5678\n");
    testkit::WriteFile(acm + "/manufacturer", "Talvik\n");
    testkit::WriteFile(acm + "/product", "IO Board\n");
    testkit::WriteFile(acm + "/serial", "A1\n");
    testkit::WriteFile(acm + "/1-1:1.0/bInterfaceNumber", "00\n");
    Link(acm + "/1-1:1.0", sys + "/class/tty/ttyACM0/device");
    // A USB serial converter without strings: its tty sits one level below the interface.
    const std::string ftdi = sys + "/devices/usb1/1-2";
    // Without those texts the two ids take their place, giving usb-0403_6001-if00.
    testkit::WriteFile(ftdi + "/idVendor", "0403\n");
    testkit::WriteFile(ftdi + "/idProduct", "6001\n");
    testkit::WriteFile(ftdi + "/1-2:1.0/bInterfaceNumber", "00\n");
    fs::create_directories(ftdi + "/1-2:1.0/ttyUSB0");
    Link(ftdi + "/1-2:1.0/ttyUSB0", sys + "/class/tty/ttyUSB0/device");
    // Not on USB, or no device at all: not listed.
    fs::create_directories(sys + "/devices/platform/serial8250");
    Link(sys + "/devices/platform/serial8250", sys + "/class/tty/ttyS0/device");
    fs::create_directories(sys + "/class/tty/tty0");

    // The by-id folder named here does not exist, which sends the script to the sysfs tree.
    // USBSEARCH_DEV supplies the front part of the printed device paths.
    EXPECT_EQ(RunScript("USBSEARCH_BYID='" + tree.Dir() + "/none' USBSEARCH_SYSFS='" + sys +
                        "/class/tty' USBSEARCH_DEV=/dev"),
              "usb-Talvik_IO_Board_A1-if00 ttyACM0:/dev/ttyACM0\n"
              "usb-0403_6001-if00 ttyUSB0:/dev/ttyUSB0\n");
}

TEST(UsbSearch, NoDevicesPrintsNothing)
{
    testkit::TempRoot tree;
    // The folder exists but is empty, unlike the absent one in FallsBackToSysfs.
    fs::create_directories(tree.Dir() + "/byid");
    EXPECT_EQ(RunScript("USBSEARCH_BYID='" + tree.Dir() + "/byid'"), "");
}

TEST(UsbSearch, PathScanFindsTheDevicesInItsOutput)
{
    // The real script installed in the robot root, listing a by-id folder
    // whose entries lead to real pseudo-terminals.
    testkit::TempRoot root;
    PtyPeer board;
    // This peer answers nothing, so whatever it receives is simply recorded for the check at the
    // end.
    PtyPeer gps([](unsigned char) { return std::string(); });
    const std::string byid = root.Dir() + "/byid";
    Link(board.Path(), byid + "/usb-Talvik_IO_Board-if00");
    Link(gps.Path(), byid + "/usb-Maker_GPS_Receiver-if00-port0");
    root.Write("/home/pi/talvik/bin/usbSearch", testkit::ReadFile(SCRIPT), 0755);
    // Each line ties a port number to a piece of the device name: "Board" occurs in the first
    // link's name and "GPS" in the second's.
    root.WriteHdt("USB 1 Board\nUSB 2 GPS\n");
    // SERInit starts the script itself, so the folder has to come through the inherited
    // environment, set before the call and removed after it.
    setenv("USBSEARCH_BYID", byid.c_str(), 1);
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    unsetenv("USBSEARCH_BYID");
    EXPECT_STREQ(USBPATH1, board.Path().c_str());
    // Initialising port 1 has filled in the path of port 2 as well.
    EXPECT_STREQ(USBPATH2, gps.Path().c_str());
    EXPECT_EQ(SERCheck(1), 0);
    EXPECT_EQ(SERSendChar(2, 'g'), 0);
    // The byte crosses the pseudo-terminal asynchronously, so wait for it before reading what was
    // received.
    ASSERT_TRUE(gps.WaitReceived(1));
    EXPECT_EQ(gps.Received(), "g");
}
