/*
 * Exercises the serial port functions against Vel10Simulator, which offers a device path that can
 * be opened like a real port. OpenSerialPort keeps one port that OpenPort hands out until
 * CloseSerialPort, whereas OpenSerialLink returns a link of its own. Settings, typed paths and the
 * selected port live in the shared SerialState, which the fixture resets before each test.
 */
#include "core/meter/seriallink.h"
#include "sim/vel10sim.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SerialLinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    CloseSerialPort();
    SerialState().portSettings.clear();
    SerialState().typedPorts.clear();
    SerialState().selectedPort.clear();
  }
  // Also runs when an ASSERT leaves a test early, so no open port is carried into the next one.
  void TearDown() override { CloseSerialPort(); }
};

TEST_F(SerialLinkTest, ParityListPositionsMapToNoneEvenOdd) {
  EXPECT_EQ(ParityFromIndex(0), QSerialPort::NoParity);
  EXPECT_EQ(ParityFromIndex(1), QSerialPort::EvenParity);
  EXPECT_EQ(ParityFromIndex(2), QSerialPort::OddParity);
  EXPECT_FALSE(ParityFromIndex(3).has_value());
}

TEST_F(SerialLinkTest, OpensAPseudoTerminalAndExchangesBytes) {
  Vel10Simulator::Config config;
  Vel10Simulator sim(config);
  ASSERT_TRUE(sim.ok());
  ASSERT_TRUE(OpenSerialPort(sim.devicePath(), 9600, 8, 1, 0));
  SerialLink *link = OpenPort();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(link->Write("N", 1));
  QByteArray reply;
  char buffer[512];
  // The reply may come in pieces, so reads are gathered until five bytes are there; the limit of
  // 50 ends the loop if they never come.
  for (int i = 0; i < 50 && reply.size() < 5; ++i) {
    const int64_t n = link->Read(buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, SerialLink::kMaxChunk);
    reply.append(buffer, int(n));
  }
  // The length is given because the reply contains zero bytes, which would otherwise cut it short.
  EXPECT_EQ(reply, QByteArray("\x06\x12\x00\x01\x00", 5));
  // Nothing more is coming: the read returns empty instead of waiting on.
  EXPECT_EQ(link->Read(buffer, sizeof buffer), 0);
  CloseSerialPort();
  EXPECT_EQ(OpenPort(), nullptr);
}

TEST_F(SerialLinkTest, ReadsNeverExceedOneChunk) {
  Vel10Simulator::Config config;
  config.blockA = QByteArray(1000, 'a');
  // Pieces of 500 bytes and a buffer of 1024 would both allow longer reads, so the limit of 128
  // must come from the link itself.
  config.pieceSize = 500;
  Vel10Simulator sim(config);
  auto link = OpenSerialLink(sim.devicePath(), PortSettings{});
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(link->Write("A", 1));
  char buffer[1024];
  int total = 0;
  for (int i = 0; i < 100 && total < 1001; ++i) {
    const int64_t n = link->Read(buffer, sizeof buffer);
    ASSERT_GE(n, 0);
    EXPECT_LE(n, 128);
    total += int(n);
  }
  // The 1000 bytes of the block and one more byte; splitting into chunks loses nothing.
  EXPECT_EQ(total, 1001);
}

TEST_F(SerialLinkTest, MissingDeviceOrSettingsOutsideTheListsDoNotOpen) {
  QTemporaryDir dir;
  EXPECT_FALSE(OpenSerialPort(dir.filePath("ttyBrak"), PortSettings{}));
  EXPECT_EQ(OpenPort(), nullptr);
  Vel10Simulator::Config config;
  Vel10Simulator sim(config);
  // Each entry differs from 9600, 8, 1, 0 in a single field, so each refusal can be traced to that
  // field.
  const PortSettings bad[] = {
      {0, 8, 1, 0}, {9600, 9, 1, 0}, {9600, 4, 1, 0}, {9600, 8, 3, 0}, {9600, 8, 1, 3}};
  for (const PortSettings &s : bad) {
    EXPECT_FALSE(OpenSerialPort(sim.devicePath(), s));
    EXPECT_EQ(OpenPort(), nullptr);
  }
  // The same device opens with default settings, so the refusals above were not the device's
  // doing.
  EXPECT_TRUE(OpenSerialPort(sim.devicePath(), PortSettings{}));
}

TEST_F(SerialLinkTest, RecordsResetToDefaultsAndUnknownPortsHaveThem) {
  const PortSettings defaults{9600, 8, 1, 0};
  EXPECT_EQ(PortSettingsOf("ttyS3"), defaults);
  SerialState().portSettings["ttyS0"] = PortSettings{19200, 7, 2, 1};
  SerialState().portSettings["ttyUSB0"] = PortSettings{1200, 5, 1, 2};
  EXPECT_EQ(PortSettingsOf("ttyS0").baudRate, 19200u);
  ResetPortSettings();
  EXPECT_EQ(PortSettingsOf("ttyS0"), defaults);
  EXPECT_EQ(PortSettingsOf("ttyUSB0"), defaults);
}

TEST_F(SerialLinkTest, PortListKeepsTypedPathsAndThePortInUse) {
  SerialState().typedPorts << "/dev/pts/77";
  SerialState().selectedPort = "/dev/pts/78";
  const QStringList list = SerialPortList();
  EXPECT_TRUE(list.contains("/dev/pts/77"));
  // The port in use is listed although it was never typed.
  EXPECT_TRUE(list.contains("/dev/pts/78"));
  EXPECT_EQ(list.count("/dev/pts/77"), 1);
  EXPECT_EQ(SelectedPort(), "/dev/pts/78");
}

} // namespace
