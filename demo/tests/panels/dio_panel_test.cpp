// The digital I/O panels (7723, 7727, 7729) against simulated modules whose
// inputs read back their outputs: output boxes on the wire, input boxes from
// the module, PWM modes and ratios, firmware-dependent mode calls, the
// demonstrations stepped sweep by sweep, and the resets.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <set>

#include "panel_bench.h"
#include "panels/frm7723.h"
#include "panels/frm7727.h"
#include "panels/frm7729.h"

using namespace panel_test;
using gui_test::control;
using gui_test::indexed;

namespace {

constexpr int kPort = 3;

// Opcodes of one model's commands.
struct Opcodes {
  // The sets are kept per model because one action can have different opcodes: writing the outputs
  // is 0x06 on the 7723 but 0x02 on the 7727 and 7729.
  std::uint8_t setOutputs, getModes, setModes, setRatio;
};
constexpr Opcodes k7723Ops{0x06, 0x01, 0x00, 0x02};
// Differs from k7723Ops just in the two mode calls; outputs and ratios use the same opcodes in
// both sets. Which set applies depends on the module's firmware, as firmwareChoosesTheModeCalls
// checks.
constexpr Opcodes k7723Ops32{0x06, 0x08, 0x07, 0x02};
constexpr Opcodes kSmallOps{0x02, 0x04, 0x03, 0x05};  // 7727 and 7729

// Any model other than 7723 and 7727 counts as a 7729 with 16 channels, matching the default
// branch of digitalPanel().
int channelsOf(int model) { return model == 7723 ? 48 : model == 7727 ? 8 : 16; }

// Bench::panel() needs the panel class at compile time, so the model number is mapped to it here
// and the result returned as the common base. It is null when the panel at the port is of another
// class.
IomPanel* digitalPanel(Bench& bench, int model) {
  switch (model) {
    case 7723: return bench.panel<Frm7723>(kPort);
    case 7727: return bench.panel<Frm7727>(kPort);
    default: return bench.panel<Frm7729>(kPort);
  }
}

}  // namespace

// The tests start a bench, drive the form with simulated clicks and compare up to three views of
// the same state: the boxes on the form, the commands in bench->wire and the outputs held by the
// simulated module. The lookup helpers go through panel, so they can be used once it has been set.
class DioPanelTest : public QObject {
  Q_OBJECT
  std::unique_ptr<Bench> bench;
  // Borrowed from the running application, not owned; cleanup() clears it before the bench goes.
  IomPanel* panel = nullptr;

  // The default firmware 0x0102 puts a 7723 on its 32-bit mode calls, so tests that rely on it
  // must look for the opcodes of k7723Ops32.
  void open(int model, std::uint16_t firmware = 0x0102) {
    bench = std::make_unique<Bench>(std::vector{module(kPort, model, firmware)});
    QVERIFY(bench->ready());
    panel = digitalPanel(*bench, model);
    QVERIFY2(panel != nullptr, "the MM panel made no panel of the module's model");
    QVERIFY(panel->formVisible());
  }

  QCheckBox* out(int i) { return control<QCheckBox>(panel, indexed("ChkDioOut", i)); }
  QCheckBox* in(int i) { return control<QCheckBox>(panel, indexed("ChkDioIn", i)); }
  QRadioButton* channelOption(int k) { return control<QRadioButton>(panel, indexed("OptPwmChan", k)); }
  // k is 0 for normal mode and 1 for PWM. The pair acts on the channel selected last through
  // channelOption().
  QRadioButton* modeOption(int k) { return control<QRadioButton>(panel, indexed("OptPwmMode", k)); }
  // k is 0 for the on-time and 1 for the off-time.
  QScrollBar* timeBar(int k) { return control<QScrollBar>(panel, indexed("ScrollPwmTime", k)); }
  QString onLabel() { return control<QLabel>(panel, "LblOnTime")->text(); }
  QString offLabel() { return control<QLabel>(panel, "LblOffTime")->text(); }
  QPushButton* button(const char* name) { return control<QPushButton>(panel, QLatin1String(name)); }

  // The channel has to be selected first: the mode buttons apply to the selected channel, so the
  // reverse order would switch whichever channel was selected before. The channel stays selected
  // afterwards, which later steps of the tests use.
  void switchMode(int channel, bool pwm) {
    click(channelOption(channel));
    click(modeOption(pwm ? 1 : 0));
  }

 private slots:
  // Qt Test calls this after each data row as well, so outputs and modes set in one row cannot
  // reach the next.
  void cleanup() {
    panel = nullptr;
    bench.reset();
  }

  void looksAsDesigned_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("frameCaption");
    QTest::addColumn<QString>("normalText");
    QTest::addColumn<QString>("demoText");
    QTest::newRow("7723") << 7723 << "DIO Control / Monitor" << "Std" << "&Scan Demo";
    QTest::newRow("7727") << 7727 << "SSR Channels" << "Norm" << "&Demo";
    QTest::newRow("7729") << 7729 << "SSR Channels" << "Norm" << "&Demo";
  }
  void looksAsDesigned() {
    QFETCH(int, model);
    QFETCH(QString, frameCaption);
    QFETCH(QString, normalText);
    QFETCH(QString, demoText);
    open(model);
    QCOMPARE(panel->caption(), QStringLiteral("%1[0:%2]").arg(model).arg(kPort));
    const int channels = channelsOf(model);
    for (int i = 0; i < channels; ++i) {
      // The number is padded to two digits, so channel 7 reads "07" and channel 47 reads "47".
      QCOMPARE(out(i)->text(), QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
      QVERIFY(out(i)->isEnabled());
      QVERIFY(!in(i)->isEnabled());
      QVERIFY(in(i)->text().isEmpty());
    }
    // Channels count from 0, so the index equal to the channel count must have no box; this
    // catches a form with too many.
    QVERIFY(panel->findChild<QCheckBox*>(indexed("ChkDioOut", channels)) == nullptr);
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("FraDio"))->property("title").toString() == frameCaption);
    QCOMPARE(modeOption(0)->text(), normalText);
    QCOMPARE(modeOption(1)->text(), QStringLiteral("PWM"));
    QVERIFY(modeOption(0)->isChecked());
    QVERIFY(channelOption(0)->isChecked());
    QCOMPARE(button("BtnDemo")->text(), demoText);
    QCOMPARE(button("BtnReset")->text(), QStringLiteral("Reset"));
    QCOMPARE(panel->findChild<QPushButton*>(QStringLiteral("BtnPwmDemo")) != nullptr, model == 7723);
    QCOMPARE(timeBar(0)->minimum(), 0);
    QCOMPARE(timeBar(1)->minimum(), 1);
    QCOMPARE(timeBar(0)->maximum(), 255);
    QCOMPARE(timeBar(1)->pageStep(), 5);
    QCOMPARE(onLabel(), QStringLiteral("0"));
    // The labels show twice the bar's value: the off-time bar rests at its minimum of 1, which
    // reads "2".
    QCOMPARE(offLabel(), QStringLiteral("2"));
  }

  void outputBoxesOnTheWireAndInputsFollow_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<std::vector<int>>("ticked");
    QTest::addColumn<Bytes>("lastCommand");
    // The image goes out lowest byte first, eight channels to a byte. Channel 10 is bit 2 of byte
    // 1, hence 0x04 in the second byte after the opcode; channel 47 in the next row is bit 7 of
    // byte 5, hence 0x80 at the end.
    QTest::newRow("7723 box 10") << 7723 << std::vector{10} << Bytes{0x06, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    QTest::newRow("7723 boxes 0, 10, 47") << 7723 << std::vector{0, 47, 10}
                                         << Bytes{0x06, 0x01, 0x04, 0x00, 0x00, 0x00, 0x80};
    QTest::newRow("7727 boxes 3, 7") << 7727 << std::vector{3, 7} << Bytes{0x02, 0x88};
    QTest::newRow("7729 boxes 1, 9") << 7729 << std::vector{1, 9} << Bytes{0x02, 0x02, 0x02};
  }
  void outputBoxesOnTheWireAndInputsFollow() {
    QFETCH(int, model);
    QFETCH(std::vector<int>, ticked);
    QFETCH(Bytes, lastCommand);
    open(model);
    const std::uint8_t setOutputs = model == 7723 ? k7723Ops.setOutputs : kSmallOps.setOutputs;
    bench->wire.clear();
    for (int channel : ticked) click(out(channel));
    const std::vector<Bytes> sent = bench->wire.commands(kPort, setOutputs);
    // One command per click, each carrying the whole image, so the last one must hold the boxes
    // ticked earlier too.
    QCOMPARE(sent.size(), ticked.size());
    QCOMPARE(sent.back(), lastCommand);

    const std::set<int> on(ticked.begin(), ticked.end());
    // The clicks alone leave the input boxes untouched; they change when the tick below makes the
    // application read the module.
    for (int i = 0; i < channelsOf(model); ++i) QVERIFY(!in(i)->isChecked());
    bench->app.tick();
    for (int i = 0; i < channelsOf(model); ++i) QCOMPARE(in(i)->isChecked(), on.count(i) == 1);

    // Unticking sends the image without that channel.
    click(out(ticked.front()));
    QVERIFY(!bench->wire.commands(kPort, setOutputs).back().empty());
    bench->app.tick();
    QVERIFY(!in(ticked.front())->isChecked());
  }

  void modeSwitchSendsTheMaskAndDisablesTheBox_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("other");    // a channel already in PWM mode
    QTest::addColumn<int>("channel");  // the channel switched to PWM
    QTest::addColumn<Bytes>("pwmModes");
    QTest::addColumn<Bytes>("normalModes");
    // Both PWM channels share one mask: channel 6 gives 0x40 and channel 3 gives 0x08, together
    // 0x48. Back in normal mode, channel 3 drops out and 0x40 must remain.
    QTest::newRow("7727 channel 3") << 7727 << 6 << 3 << Bytes{0x03, 0x48} << Bytes{0x03, 0x40};
    QTest::newRow("7729 channel 12") << 7729 << 1 << 12 << Bytes{0x03, 0x02, 0x10} << Bytes{0x03, 0x02, 0x00};
    QTest::newRow("7723 channel 20") << 7723 << 9 << 20 << Bytes{0x07, 0x00, 0x02, 0x10, 0x00}
                                     << Bytes{0x07, 0x00, 0x02, 0x00, 0x00};
  }
  void modeSwitchSendsTheMaskAndDisablesTheBox() {
    QFETCH(int, model);
    QFETCH(int, other);
    QFETCH(int, channel);
    QFETCH(Bytes, pwmModes);
    QFETCH(Bytes, normalModes);
    open(model);
    const Opcodes ops = model == 7723 ? k7723Ops32 : kSmallOps;
    // The box is ticked before the switch so that the test can tell a box cleared by the panel
    // from one that keeps its state.
    click(out(channel));
    QVERIFY(out(channel)->isChecked());
    switchMode(other, true);
    QVERIFY(!out(other)->isEnabled());

    bench->wire.clear();
    switchMode(channel, true);
    QVERIFY(channelOption(channel)->isChecked());
    QVERIFY(modeOption(1)->isChecked());
    QCOMPARE(bench->wire.commands(kPort, ops.setModes), std::vector<Bytes>{pwmModes});
    // The panel's own refresh of the time bars writes no ratio.
    QVERIFY(bench->wire.commands(kPort, ops.setRatio).empty());
    QVERIFY(!out(channel)->isEnabled());
    QVERIFY(!out(other)->isEnabled());
    for (int i = 0; i < channelsOf(model); ++i)
      if (i != channel && i != other) QVERIFY2(out(i)->isEnabled(), qPrintable(QString::number(i)));
    // The 7723 clears the box without sending; the others read it back from the module.
    QCOMPARE(out(channel)->isChecked(), model != 7723);
    // The log was cleared before the switch, so this also shows that unticking the 7723's box in
    // code does not pass for a user's click.
    QCOMPARE(bench->wire.commands(kPort, ops.setOutputs).size(), std::size_t{0});

    bench->wire.clear();
    // The channel is still selected from switchMode(), so the mode button alone is enough.
    click(modeOption(0));
    QCOMPARE(bench->wire.commands(kPort, ops.setModes), std::vector<Bytes>{normalModes});
    QVERIFY(out(channel)->isEnabled());
    QVERIFY(!out(other)->isEnabled());

    // Selecting a channel shows its mode as the module keeps it.
    click(channelOption(other));
    QVERIFY(modeOption(1)->isChecked());
    click(channelOption(channel));
    QVERIFY(modeOption(0)->isChecked());
  }

  void ratioBarsSendAndReadBack() {
    open(7727);
    click(channelOption(1));
    bench->wire.clear();
    // Dragging changes only the labels; the ratio goes out when the drag ends.
    timeBar(1)->setSliderDown(true);
    // The bar is held down while the value moves, as in a drag, so the label follows at once and
    // no command may appear until the release.
    timeBar(1)->setValue(100);
    QCOMPARE(offLabel(), QStringLiteral("200"));
    QVERIFY(bench->wire.commands(kPort, kSmallOps.setRatio).empty());
    timeBar(1)->setSliderDown(false);
    // The arguments are channel, on-time and off-time. The on-time bar has not been moved yet, so
    // the command carries 0 and 100.
    QCOMPARE(bench->wire.commands(kPort, kSmallOps.setRatio), (std::vector<Bytes>{Bytes{0x05, 0x01, 0x00, 100}}));
    // A step of the bar is a change of its own.
    for (int i = 0; i < 7; ++i) QTest::keyClick(timeBar(0), Qt::Key_Down);  // one small step each
    // Seven steps up from 0 give a bar value of 7, shown doubled as 14.
    QCOMPARE(onLabel(), QStringLiteral("14"));
    QCOMPARE(bench->wire.commands(kPort, kSmallOps.setRatio).back(), (Bytes{0x05, 0x01, 7, 100}));

    // Channel 2 was never set: the module reads 0 and 0, and an off-time of 0 shows as 1.
    click(channelOption(2));
    QCOMPARE(timeBar(0)->value(), 0);
    QCOMPARE(timeBar(1)->value(), 1);
    QCOMPARE(onLabel(), QStringLiteral("0"));
    QCOMPARE(offLabel(), QStringLiteral("2"));
    // Channel 2's values were on the bars in between, so 7 and 100 can reappear only if they are
    // kept per channel.
    click(channelOption(1));
    QCOMPARE(timeBar(0)->value(), 7);
    QCOMPARE(timeBar(1)->value(), 100);
    QCOMPARE(offLabel(), QStringLiteral("200"));
    // One command from the drag and seven from the key steps. Selecting channels moved the bars as
    // well but must not add to the count.
    QCOMPARE(bench->wire.commands(kPort, kSmallOps.setRatio).size(), std::size_t{8});
  }

  void firmwareChoosesTheModeCalls_data() {
    QTest::addColumn<int>("firmware");
    QTest::addColumn<int>("pwmChannels");
    QTest::addColumn<Bytes>("pwmModes");  // channel 2 to PWM
    QTest::newRow("1.01: 8 channels, 8-bit calls") << 0x0101 << 8 << Bytes{0x00, 0x04};
    QTest::newRow("1.02: 32 channels, 32-bit calls") << 0x0102 << 32 << Bytes{0x07, 0x04, 0x00, 0x00, 0x00};
  }
  void firmwareChoosesTheModeCalls() {
    QFETCH(int, firmware);
    QFETCH(int, pwmChannels);
    QFETCH(Bytes, pwmModes);
    // The bench is built here instead of through open() so that the log can be checked before the
    // form is asked for. The log starts before the application does, so it holds the mode reads
    // made during start-up and the first scan.
    bench = std::make_unique<Bench>(std::vector{module(kPort, 7723, static_cast<std::uint16_t>(firmware))});
    QVERIFY(bench->ready());
    const Opcodes ops = pwmChannels == 8 ? k7723Ops : k7723Ops32;
    const Opcodes unused = pwmChannels == 8 ? k7723Ops32 : k7723Ops;
    QVERIFY(!bench->wire.commands(kPort, ops.getModes).empty());
    QVERIFY(bench->wire.commands(kPort, unused.getModes).empty());
    panel = bench->panel<Frm7723>(kPort);
    QVERIFY(panel != nullptr);
    // The form has 32 channel options with either firmware; those beyond the PWM channels are
    // disabled, not left out.
    for (int k = 0; k < 32; ++k) QCOMPARE(channelOption(k)->isEnabled(), k < pwmChannels);

    bench->wire.clear();
    switchMode(2, true);
    QCOMPARE(bench->wire.commands(kPort, ops.setModes), std::vector<Bytes>{pwmModes});
    QVERIFY(bench->wire.commands(kPort, unused.setModes).empty());
    QVERIFY(bench->wire.commands(kPort, unused.getModes).empty());

    // PWM demonstration: every PWM channel to PWM mode with a random ratio.
    click(out(0));
    click(out(40));
    bench->wire.clear();
    QTest::mouseClick(button("BtnPwmDemo"), Qt::LeftButton);
    const Bytes allPwm = pwmChannels == 8 ? Bytes{0x00, 0xFF} : Bytes{0x07, 0xFF, 0xFF, 0xFF, 0xFF};
    QCOMPARE(bench->wire.commands(kPort, ops.setModes), std::vector<Bytes>{allPwm});
    const std::vector<Bytes> ratios = bench->wire.commands(kPort, ops.setRatio);
    // One ratio command per PWM channel, in channel order; the loop below relies on this when it
    // uses the index as the channel number.
    QCOMPARE(ratios.size(), static_cast<std::size_t>(pwmChannels));
    for (int i = 0; i < pwmChannels; ++i) {
      const Bytes& r = ratios[static_cast<std::size_t>(i)];
      QCOMPARE(r.size(), std::size_t{4});
      QCOMPARE(int(r[1]), i);
      QVERIFY(r[2] >= 1 && r[3] >= 1);
    }
    // Box 0 was ticked: its clearing sent the outputs with only channel 40 on.
    QCOMPARE(bench->wire.commands(kPort, ops.setOutputs),
             (std::vector<Bytes>{Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}}));
    for (int i = 0; i < 48; ++i) QCOMPARE(out(i)->isEnabled(), i >= pwmChannels);
    QVERIFY(out(40)->isChecked());
    // The selected channel shows the ratio the demonstration gave it.
    QCOMPARE(timeBar(0)->value(), int(ratios[2][2]));
    QCOMPARE(timeBar(1)->value(), int(ratios[2][3]));
  }

  void demonstrationCycle_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("cycle");
    // Steps of the first cycle (step 0 is made by the click) and their images.
    QTest::addColumn<std::vector<int>>("steps");
    QTest::addColumn<std::vector<qulonglong>>("images");
    const qulonglong all48 = 0xFFFFFFFFFFFFull;
    // The samples fit one output moving through the even channels and then the odd ones: step 23
    // is channel 46, step 24 is channel 1. Twenty such passes of 48 steps fill steps 0 to 959;
    // then the outputs are off at 960 and 967 and on at 968 and 975, which ends the cycle of 976.
    QTest::newRow("7723") << 7723 << 976 << std::vector{0, 1, 23, 24, 47, 48, 959, 960, 967, 968, 975}
                          << std::vector<qulonglong>{1, 1ull << 2, 1ull << 46, 1ull << 1, 1ull << 47, 1, 1ull << 47,
                                                     0, 0, all48, all48};
    // Five passes of 8 steps fill steps 0 to 39. Step 40 is off and 41 on, and from step 50 the
    // byte counts up from 0, so step 304 holds 304 - 50 = 254, or 0xFE.
    QTest::newRow("7727") << 7727 << 305 << std::vector{0, 7, 8, 39, 40, 41, 49, 50, 51, 304}
                          << std::vector<qulonglong>{0x01, 0x80, 0x01, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0xFE};
    // Sixteen passes of 16 steps end at step 255 with channel 15. Steps 256 and 263 are off, 264
    // and 415 fully on.
    QTest::newRow("7729") << 7729 << 416 << std::vector{0, 15, 16, 255, 256, 263, 264, 415}
                          << std::vector<qulonglong>{0x0001, 0x8000, 0x0001, 0x8000, 0x0000, 0x0000, 0xFFFF, 0xFFFF};
  }
  void demonstrationCycle() {
    QFETCH(int, model);
    QFETCH(int, cycle);
    QFETCH(std::vector<int>, steps);
    QFETCH(std::vector<qulonglong>, images);
    open(model);
    // Output 5 is on beforehand, so the image of step 0, with channel 0 alone, also shows that the
    // demonstration replaces the user's outputs.
    click(out(5));
    QTest::mouseClick(button("BtnDemo"), Qt::LeftButton);
    QVERIFY(!button("BtnDemo")->isEnabled());
    // Only the 7723 disables its output boxes; the others ignore their clicks.
    QCOMPARE(out(1)->isEnabled(), model != 7723);
    if (model != 7723) {
      bench->wire.clear();
      click(out(1));
      QVERIFY(bench->wire.commands(kPort, kSmallOps.setOutputs).empty());
    }

    // The click has already made step 0, so its image is stored before the first sweep; from then
    // on the index in seen is the step number.
    std::vector<qulonglong> seen{outputsOf(bench->device(), kPort)};
    // Two full cycles are needed because the comparison below sets step k against step k + cycle.
    for (int sweep = 0; sweep < 2 * cycle; ++sweep) {
      panel->SweepAll();
      seen.push_back(outputsOf(bench->device(), kPort));
    }
    for (std::size_t i = 0; i < steps.size(); ++i)
      QVERIFY2(seen[static_cast<std::size_t>(steps[i])] == images[i],
               qPrintable(QStringLiteral("step %1: %2").arg(steps[i]).arg(seen[static_cast<std::size_t>(steps[i])], 0, 16)));
    for (int k = 0; k < cycle; ++k)
      QVERIFY2(seen[static_cast<std::size_t>(k)] == seen[static_cast<std::size_t>(k + cycle)],
               qPrintable(QStringLiteral("step %1 differs one cycle later").arg(k)));
    // The input boxes follow the demonstration.
    for (int i = 0; i < channelsOf(model); ++i) QCOMPARE(in(i)->isChecked(), ((seen.back() >> i) & 1) == 1);
  }

  void resetStopsTheDemonstrationAndEnablesTheBoxes_data() {
    resetRows();
  }
  void resetStopsTheDemonstrationAndEnablesTheBoxes() {
    QFETCH(bool, networkReset);
    open(7723);
    switchMode(4, true);
    QTest::mouseClick(button("BtnDemo"), Qt::LeftButton);
    for (int i = 0; i < 48; ++i) QVERIFY(!out(i)->isEnabled());
    // Thirty sweeps stop the demonstration inside its first pass, where one output is on, so the
    // zero image checked after the reset is a real change.
    for (int sweep = 0; sweep < 30; ++sweep) panel->SweepAll();

    pressReset(*bench, panel, networkReset);
    QVERIFY(button("BtnDemo")->isEnabled());
    // The module came back from its reset with every output off and no channel in PWM.
    QCOMPARE(outputsOf(bench->device(), kPort), 0ull);
    for (int i = 0; i < 48; ++i) {
      QVERIFY2(out(i)->isEnabled(), qPrintable(QString::number(i)));
      QVERIFY(!out(i)->isChecked());
    }
    // The reset keeps the channel selection, but the mode shown is the module's, which is normal
    // again.
    QVERIFY(channelOption(4)->isChecked());
    QVERIFY(modeOption(0)->isChecked());
    // The demonstration stays stopped and output clicks count again.
    panel->SweepAll();
    QCOMPARE(outputsOf(bench->device(), kPort), 0ull);
    click(out(10));
    QCOMPARE(outputsOf(bench->device(), kPort), 1ull << 10);
  }

  void clickAfterAFailedOutputReadKeepsTheOtherOutputs_data() {
    QTest::addColumn<bool>("answersAgain");
    QTest::newRow("read again at the click") << true;
    QTest::newRow("read fails again: nothing written") << false;
  }
  // The module still has output 5 on while the form shows it off. A click on box 3 that built the
  // image from the boxes would send 0x08 and switch output 5 off, so the panel has to read the
  // outputs first: the result must be 0x28, or nothing sent if that read fails too.
  void clickAfterAFailedOutputReadKeepsTheOtherOutputs() {
    QFETCH(bool, answersAgain);
    open(7727);
    click(out(5));
    QCOMPARE(outputsOf(bench->device(), kPort), 1ull << 5);
    // The reset's read of the outputs fails: every box shows off.
    bench->device().setSilent(kPort, true);
    pressReset(*bench, panel, false);
    QVERIFY(!out(5)->isChecked());
    if (answersAgain) {
      bench->device().setSilent(kPort, false);
      bench->app.tick();  // the scan registers the module again
    }
    bench->wire.clear();
    click(out(3));
    if (answersAgain) {
      QCOMPARE(outputsOf(bench->device(), kPort), (1ull << 5) | (1ull << 3));
      // The fresh read also corrects the form: box 5 is ticked again although nobody clicked it.
      QVERIFY(out(5)->isChecked());
      QVERIFY(out(3)->isChecked());
    } else {
      QVERIFY(bench->wire.commands(kPort, kSmallOps.setOutputs).empty());
      // As nothing was written, the clicked box must fall back to off instead of showing a state
      // the module does not have.
      QVERIFY(!out(3)->isChecked());
    }
  }

  void silentModuleShowsZeros() {
    // A module that stops answering leaves every value at its initial zero.
    open(7729);
    // An output and a PWM channel are set first, so that the zeros shown later cannot be the
    // module's real state.
    click(out(3));
    switchMode(5, true);
    bench->device().setSilent(kPort, true);
    click(channelOption(5));
    QVERIFY(modeOption(0)->isChecked());
    // An off-time of zero shows as 1 because that is the bar's minimum.
    QCOMPARE(timeBar(1)->value(), 1);
    panel->SweepAll();
    for (int i = 0; i < 16; ++i) QVERIFY(!in(i)->isChecked());
  }
};

// Supplies main() and runs the private slots as tests. The .moc file is included below because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(DioPanelTest)
#include "dio_panel_test.moc"
