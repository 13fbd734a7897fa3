// Bindings: the controller and key text forms, the defaults, the options and settings-file keys
// (older and retired ones included), the lines written back, and the names shown on screen.
#include "host/controls.h"

#include "host/input.h"
#include "host/log.h"
#include "host/options.h"
#include "host/overlay.h"
#include "host/platform.h"
#include "host/settings.h"

#include "tests/support/input_rig.h"
#include "tests/support/subprocess.h"
#include "tests/support/test_args.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool contains(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// in1 and in2 are what parse_pad must leave in its two outputs, with 0 for an input that is not
// used. The rows with valid 0 expect 0 in both as well, so a refused text also clears the outputs.
struct pad_case {
    const char *text;
    int valid;
    int in1, in2;
};

TEST(ControlsText, ControllerTextForms) {
    // Case does not matter, and blanks are dropped at the start and around the plus but not
    // between two names. In "leftx-+a" the minus belongs to the axis and only the plus after it
    // joins the second input. A third input is refused, while the same input twice counts as one.
    // Empty text and "none" are both valid and mean no binding, but "none" cannot be joined to an
    // input.
    const pad_case cases[] = {
        {"lefttrigger + righttrigger", 1, PIN_LEFTTRIGGER, PIN_RIGHTTRIGGER},
        {"lefttrigger+righttrigger", 1, PIN_LEFTTRIGGER, PIN_RIGHTTRIGGER},
        {"leftx-", 1, PIN_LEFTX_NEG, 0},
        {"  RightY+", 1, 29, 0},
        {"leftx-+a", 1, PIN_LEFTX_NEG, PIN_A},
        {"a+b+x", 0, 0, 0},
        {"a b", 0, 0, 0},
        {"a+a", 1, PIN_A, 0},
        {"NONE", 1, 0, 0},
        {"", 1, 0, 0},
        {"none+a", 0, 0, 0},
        {"a+", 0, 0, 0},
        {"+a", 0, 0, 0},
        {"dpup,", 0, 0, 0},
        {"leftx", 0, 0, 0}, // the axis without a direction is no input
        {"abcdefghijklmnopqrstu", 0, 0, 0},
        {"Back", 1, PIN_BACK, 0},
    };
    for (const pad_case &c : cases) {
        // Both outputs start at something other than 0, so the rows that expect 0 prove that
        // parse_pad wrote them.
        u8 a = 9, b = 9;
        EXPECT_EQ(parse_pad(c.text, &a, &b), c.valid) << c.text;
        EXPECT_EQ(a, c.in1) << c.text;
        EXPECT_EQ(b, c.in2) << c.text;
    }
    // pad_text joins with a bare plus, so both spellings of the trigger pair read above come back
    // out in one form.
    char out[48];
    pad_text(PIN_LEFTTRIGGER, PIN_RIGHTTRIGGER, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+righttrigger");
    pad_text(0, 0, out, sizeof out);
    EXPECT_STREQ(out, "none");
    pad_text(PIN_DPUP, 0, out, sizeof out);
    EXPECT_STREQ(out, "dpup");
}

// The checks read the state that settings_startup and controls_startup leave behind, not anything
// the fixture holds, so each test has to call start() before it looks at a binding. The rig is
// reset on both sides of a test to keep one test's bindings out of the next.
class Controls : public ::testing::Test {
  protected:
    scratch_dir dir{"controls"};
    // A member and not a local of start(), so the arguments live as long as the test that uses
    // them.
    test_args cmdline;

    static void SetUpTestSuite() { input_rig_sdl(); }
    void SetUp() override { input_rig_reset(); }
    void TearDown() override { input_rig_reset(); }
    // Start-up's settings and bindings with an options file and a settings file; the log.
    std::string start(const std::string &options, const std::string &settings,
                      std::vector<std::string> args = {}) {
        // The folder goes in front of the test's own arguments. It makes the game look for its
        // settings file in the scratch folder, and write it there.
        args.insert(args.begin(), "--savedir=" + dir.path);
        cmdline.set(args);
        // With empty text no options file is made or loaded at all.
        if (!options.empty()) {
            write_text_file(dir / "brisvane.cfg", options);
            // options_store() hands out a const pointer, hence the cast. The values must be in the
            // store before the two start-up calls below, which read the bindings from it.
            cfg_store *st = const_cast<cfg_store *>(options_store());
            load_config_file(st, (dir / "brisvane.cfg").c_str());
        }
        // The settings file is only put on disk here; start-up finds and reads it by itself
        // through the save folder.
        if (!settings.empty()) write_text_file(dir / "settings.cfg", settings);
        // Capturing starts after the options file is loaded, so the returned log holds only what
        // the two start-up calls print.
        testing::internal::CaptureStderr();
        settings_startup();
        controls_startup();
        return testing::internal::GetCapturedStderr();
    }
    std::string file() { return read_text_file(dir / "settings.cfg"); }
};

TEST_F(Controls, DefaultsGiveTheTablesBindings) {
    std::string log = start("", "");
    EXPECT_FALSE(contains(log, "input: ")) << log;
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, SDLK_UP);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->key, SDLK_z);
    EXPECT_EQ(ctl_binding_of(CTL_START)->key, SDLK_RETURN);
    EXPECT_EQ(ctl_binding_of(CTL_SETTINGS)->key, SDLK_F1);
    EXPECT_EQ(ctl_binding_of(CTL_PELMORA_KORVIX)->key, SDLK_TAB);
    // The analog directions have a stick axis by default and no key, which reads as 0.
    EXPECT_EQ(ctl_binding_of(CTL_ANALOG_UP)->key, 0);
    EXPECT_EQ(ctl_binding_of(CTL_ANALOG_UP)->in1, PIN_LEFTY_NEG);
    EXPECT_EQ(ctl_binding_of(CTL_PELMORA_KORVIX)->in1, PIN_LEFTTRIGGER);
    EXPECT_EQ(ctl_binding_of(CTL_PELMORA_KORVIX)->in2, PIN_RIGHTTRIGGER);
    EXPECT_EQ(ctl_binding_of(CTL_SETTINGS)->in1, PIN_BACK);
    // The extra controls have a numbering of their own: 0 is the one set by key_x and pad_x, 1 the
    // one set by key_y and pad_y.
    EXPECT_EQ(extra_binding_of(0)->key, SDLK_a);
    EXPECT_EQ(extra_binding_of(1)->in1, PIN_Y);
    // The second argument picks the device: 1 gives the controller text, 0 the key's name.
    EXPECT_STREQ(platform_binding(CTL_PELMORA_KORVIX, 1), "lefttrigger+righttrigger");
    EXPECT_STREQ(platform_binding(CTL_START, 0), "Return");
    EXPECT_STREQ(platform_binding(14, 0), "none");
}

TEST_F(Controls, OptionKeysAndTheirErrors) {
    // Each line is a case of its own, and a refused one must not disturb its neighbours. 0x7A is
    // 122, the code of z, so key_jump is set to what it already was. "0x" has the prefix but no
    // digits and is refused like an unknown name.
    std::string log = start("key_jump = 0x7A\n"
                            "key_coil_rush = 0x\n"
                            "key_start = NoSuchKey\n"
                            "key_b = Space\n"
                            "pad_jump = lefttrigger + righttrigger\n"
                            "pad_start = a+b+x\n"
                            "pad_x = a+b\n"
                            "key_y = Q\n"
                            "key_c = V\n"
                            "pad_r = a\n",
                            "");
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->key, 0x7A);
    EXPECT_TRUE(contains(log, "brisvane.cfg: unknown key_coil_rush \"0x\" (ignored)")) << log;
    EXPECT_EQ(ctl_binding_of(CTL_COIL_RUSH)->key, SDLK_x) << "an unknown value keeps the default";
    EXPECT_TRUE(contains(log, "brisvane.cfg: unknown key_start \"NoSuchKey\" (ignored)")) << log;
    EXPECT_EQ(ctl_binding_of(CTL_START)->key, SDLK_RETURN);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in1, PIN_LEFTTRIGGER);
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in2, PIN_RIGHTTRIGGER);
    EXPECT_TRUE(contains(log, "brisvane.cfg: unknown pad_start \"a+b+x\" (ignored)")) << log;
    EXPECT_TRUE(contains(log, "brisvane.cfg: unknown pad_x \"a+b\" (ignored)")) << log;
    EXPECT_EQ(extra_binding_of(0)->in1, 10) << "x keeps leftshoulder";
    EXPECT_EQ(extra_binding_of(1)->key, SDLK_q);
    EXPECT_TRUE(contains(log, "brisvane.cfg: key_c is no longer used (the SETTINGS overlay's "
                              "INPUT page binds the controls)"))
        << log;
    EXPECT_TRUE(contains(log, "brisvane.cfg: pad_r is no longer used")) << log;
    EXPECT_FALSE(contains(log, "input: jump on the keyboard")) << "0x7A is Z, the default";
    EXPECT_TRUE(contains(log, "input: jump on a controller: lefttrigger+righttrigger\n")) << log;
    EXPECT_FALSE(contains(log, "input: y on")) << "extra controls are not logged";
    EXPECT_EQ(ctl_saved_keys(), 0u) << "the options file marks nothing";
}

TEST_F(Controls, OlderKeysOnlyWhenTheNewOnesAreAbsent) {
    // key_jump is absent, so the older key_a and pad_a bind jump. key_coil_rush is present, so W
    // wins over the Q of the older key_b.
    start("key_a = Space\nkey_b = Q\nkey_coil_rush = W\npad_a = y\n", "");
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->key, SDLK_SPACE);
    EXPECT_EQ(ctl_binding_of(CTL_COIL_RUSH)->key, SDLK_w) << "key_b is not read";
    EXPECT_EQ(ctl_binding_of(CTL_JUMP)->in1, PIN_Y);
}

TEST_F(Controls, SettingsFileBindingsAreWrittenBackAndCommandLineIsNot) {
    // Every source binds different controls, so each check below shows which source was read: down
    // comes from the options file, up and start from the settings file, left and right from the
    // command line.
    std::string log = start("key_down = S\n",
                            "# saved\nkey_up = W\nkey_up = I\npad_start = back\n"
                            "key_x = J\n",
                            {"--key_left=K", "--pad_right=", "--key_right"});
    EXPECT_EQ(ctl_binding_of(CTL_UP)->key, SDLK_i) << "the last line counts";
    EXPECT_EQ(ctl_binding_of(CTL_DOWN)->key, SDLK_s);
    EXPECT_EQ(ctl_binding_of(CTL_LEFT)->key, SDLK_k);
    EXPECT_EQ(ctl_binding_of(CTL_RIGHT)->in1, 0) << "an empty value is no binding";
    EXPECT_EQ(ctl_binding_of(CTL_RIGHT)->key, SDLK_RIGHT)
        << "a bare binding is not given (start-up's check names it): the default stays";
    EXPECT_EQ(extra_binding_of(0)->key, SDLK_j);
    // The masks hold one bit per control, at the control's index. Only bindings from the settings
    // file set a bit: down and left were bound too, yet they stay unmarked.
    EXPECT_EQ(ctl_saved_keys(), 1u << CTL_UP);
    EXPECT_EQ(ctl_saved_pads(), 1u << CTL_START);
    // Any later write of the settings file repeats the marked bindings, and keeps the file's
    // other lines (the extra control's binding) as they were.
    settings_set(SKEY_FPS, 0);
    // The game's own heading replaces "# saved", and the earlier key_up = W is gone because only
    // the value in force is written. S and K do not appear, since their controls are not marked.
    EXPECT_EQ(file(), "# Brisvane: what the SETTINGS overlay (F1 / Select) sets, written by the "
                      "game\nfps = 60\nkey_up = I\npad_start = back\nkey_x = J\n");
}

TEST_F(Controls, KeyTextRoundTrips) {
    start("", "");
    char out[48];
    key_text(0, out, sizeof out);
    EXPECT_STREQ(out, "none");
    key_text(SDLK_F13, out, sizeof out);
    EXPECT_STREQ(out, "F13");
    // This key is compared by its code after the trip through text, so the test does not depend on
    // the name SDL gives it.
    key_text(SDLK_KP_5, out, sizeof out);
    s32 k = 0;
    EXPECT_EQ(parse_key(out, &k), 1);
    EXPECT_EQ(k, SDLK_KP_5);
    // A code SDL has no name for is written in hexadecimal and read back from it.
    key_text(0x40000FFF, out, sizeof out);
    EXPECT_STREQ(out, "0x40000FFF");
    EXPECT_EQ(parse_key(out, &k), 1);
    EXPECT_EQ(k, 0x40000FFF);
    EXPECT_EQ(parse_key("none", &k), 1);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(parse_key("0xZZ", &k), 0);
    // Codes SDL names by their own control byte (a line feed, ...) are written in hexadecimal
    // too: the name would break the line. Tab, Return and Delete keep their names.
    for (s32 code : {0x0A, 0x01, 0x1F}) {
        key_text(code, out, sizeof out);
        char want[16];
        // %X does not pad, so 0x0A is expected as "0xA" and 0x1F as "0x1F".
        std::snprintf(want, sizeof want, "0x%X", static_cast<unsigned>(code));
        EXPECT_STREQ(out, want) << code;
        EXPECT_EQ(parse_key(out, &k), 1) << code;
        EXPECT_EQ(k, code);
    }
    key_text(SDLK_TAB, out, sizeof out);
    EXPECT_STREQ(out, "Tab");
}

TEST_F(Controls, KeyBitsOfControlsAndExtras) {
    // Z is jump's default key as well, so this line puts one key on both a control and an extra
    // control.
    start("key_x = Z\n", "");
    EXPECT_EQ(key_bits(SDLK_z), 0x0600) << "a key of a control gives only the control's bits";
    EXPECT_EQ(key_bits(SDLK_s), 0x0020);
    EXPECT_EQ(key_bits(SDLK_UP), 0x1000);
    EXPECT_EQ(key_bits(0), 0);
    EXPECT_EQ(key_bits(SDLK_c), 0x0100);
    // From here the same keys are asked again with a game running, because the answer for C
    // depends on it.
    platform_set_in_game(1);
    EXPECT_EQ(key_bits(SDLK_c), 0) << "menu_back gives nothing while a game runs";
    EXPECT_EQ(key_bits(SDLK_x), 0x0100) << "coil_rush gives B in both";
    EXPECT_EQ(key_bits(SDLK_F1), 0);
}

TEST_F(Controls, NamesOnScreen) {
    start("", "");
    char buf[KEY_SHOWN_MAX];
    EXPECT_STREQ(key_shown(0, 100, buf), "-");
    EXPECT_STREQ(key_shown(SDLK_F13, 100, buf), "F13");
    EXPECT_STREQ(key_shown(SDLK_z, 100, buf), "Z");
    EXPECT_STREQ(key_shown(SDLK_KP_0, 100, buf), "KP 0");
    EXPECT_STREQ(key_shown(SDLK_KP_7, 100, buf), "KP 7");
    EXPECT_STREQ(key_shown(SDLK_UP, 100, buf), "\x01");
    // Without the disc font a letter is 4 pixels wide: "BACKSPACE" is 9 x 4 = 36 pixels.
    EXPECT_STREQ(key_shown(SDLK_BACKSPACE, 36, buf), "BACKSPACE");
    // One pixel less than the full name needs, so the short form is chosen.
    EXPECT_STREQ(key_shown(SDLK_BACKSPACE, 35, buf), "BKSP");
    // SDL's name "AC Search" fits; a name with a character outside the set does not.
    EXPECT_STREQ(key_shown(SDLK_AC_SEARCH, 200, buf), "AC SEARCH");
    // Neither SDL's name nor a short form fits, so the scancode is shown. This last resort is not
    // held to the width: the letters of "KEY" alone take 3 x 4 = 12 of the 10 pixels.
    EXPECT_EQ(std::string(key_shown(SDLK_AC_SEARCH, 10, buf)),
              "KEY " + std::to_string(SDL_GetScancodeFromKey(SDLK_AC_SEARCH)))
        << "too wide";
    // The width of 200 rules out lack of room, so the character in SDL's name is what forces the
    // scancode here.
    EXPECT_EQ(std::string(key_shown(SDLK_KP_HASH, 200, buf)),
              "KEY " + std::to_string(SDL_GetScancodeFromKey(SDLK_KP_HASH)));
    char pb[64];
    ctl_binding two = {0, PIN_DPUP, PIN_LEFTTRIGGER};
    EXPECT_STREQ(pad_shown(&two, 200, pb, sizeof pb), "D-PAD \x01+LT");
    // Less room shortens the D-pad's name, while the direction sign and the second input stay.
    EXPECT_STREQ(pad_shown(&two, 20, pb, sizeof pb), "D\x01+LT");
    ctl_binding one = {0, 21, 0};
    EXPECT_STREQ(pad_shown(&one, 200, pb, sizeof pb), "TOUCHPAD");
    // "TOUCH" takes 5 x 4 = 20 pixels and is still returned for 10: the short form is the last one
    // tried and is not cut.
    EXPECT_STREQ(pad_shown(&one, 10, pb, sizeof pb), "TOUCH");
    ctl_binding none = {};
    EXPECT_STREQ(pad_shown(&none, 10, pb, sizeof pb), "-");
}

} // namespace
