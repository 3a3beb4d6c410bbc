// Menu pages from scripts, clicks through injected input, and the setup
// menu's mapping between its items and the configuration. Drawing runs on
// the headless GL context.
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "application/main_loop.h"
#include "render/hud.h"
#include "menu/menu.h"
#include "menu/resolution_list.h"
#include "menu/setup_menu.h"
#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/timer.h"
#include "image/bmp_writer.h"
#include "render/colour_key_image.h"
#include "render/font.h"
#include "render/font_file_writer.h"
#include "platform/gl_api.h"
#include "render/render_state.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "support/gl_test_context.h"
#include "support/input_events.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varneth {
namespace {

constexpr int kSize = 256;  // the test context, and the menus' design size

void WriteSolidBmp(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 0xff;
    }
    ASSERT_TRUE(WriteBMP(path.c_str(), pixels.data(), w, h, true));
}

// A font whose printable glyphs are solid 8 x 12 blocks.
void WriteBlockFont(const std::string& path)
{
    FontFileWriter writer;
    std::vector<uint8_t> block(8 * 12, 0xff);
    for (int c = 32; c < 127; ++c) writer.AddGlyph(c, 8, 12, 0, block.data(), 8);
    ASSERT_TRUE(writer.Pack());
    ASSERT_TRUE(writer.Write(path.c_str()));
}

// The page of the setup menu at a 256 x 256 design size: two radio groups
// of the setup numbers (resolution with three items, shadows), a toggle, a
// plain button without hover sprites, and the start and quit push buttons.
const char* kSetupScript =
    "SetClearColor($ff102030)\r\n"
    "SetSpritePath(\"menu/\")\r\n"
    "SetFontPath(\"fonts/\")\r\n"
    "SetPointer(\"pointer.bmp\", 0, 0)\r\n"
    "AddGadget(1, \"panel.bmp\", 0, 0, 0, 0)\r\n"
    "AddText(2, \"block.fnt\", \"SETUP\", 8, 4, 16, $ffffffff, 0, 0)\r\n"
    "AddRadioGroup(1010, 0)\r\n"
    "AddButton(1011, 1, 1010)\r\n"
    "SetButtonGadgets(1011, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", 16, 64, 0, 0)\r\n"
    "AddButton(1012, 1, 1010)\r\n"
    "SetButtonGadgets(1012, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", 64, 64, 0, 0)\r\n"
    "AddButton(1013, 1, 1010)\r\n"
    "SetButtonGadgets(1013, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", 112, 64, 0, 0)\r\n"
    "AddRadioGroup(1020, 0)\r\n"
    "AddButton(1021, 1, 1020)\r\n"
    "SetButtonGadgets(1021, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", 16, 112, 0, 0)\r\n"
    "AddButton(1022, 1, 1020)\r\n"
    "SetButtonGadgets(1022, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", 64, 112, 0, 0)\r\n"
    "AddButton(900, 1, -1)\r\n"
    "SetButtonGadgets(900, \"off.bmp\", \"on.bmp\", \"\", \"\", 160, 112, 0, 0)\r\n"
    "AddButton(901, 2, -1)\r\n"
    "SetButtonGadgets(901, \"off.bmp\", \"on.bmp\", \"\", \"\", 208, 112, 0, 0)\r\n"
    "AddButton(1050, 0, -1)\r\n"
    "SetButtonGadgets(1050, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"on.bmp\", 16, 192, 0, 0)\r\n"
    "SetButtonText(1050, \"block.fnt\", \"Start\", 48, 192, 14, 0, 0, 0, 0, 0)\r\n"
    "AddButton(1051, 0, -1)\r\n"
    "SetButtonGadgets(1051, \"off.bmp\", \"on.bmp\", \"hover.bmp\", \"on.bmp\", 160, 192, 0, 0)\r\n";

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;  // nothing opened: files come from disk
        SetConfigDefaults(&gConfig);
        mkdir("menu", 0755);
        mkdir("fonts", 0755);
        WriteSolidBmp("menu/off.bmp", 32, 32, 0xff, 0, 0);       // red
        WriteSolidBmp("menu/on.bmp", 32, 32, 0, 0, 0xff);        // blue
        WriteSolidBmp("menu/hover.bmp", 32, 32, 0xff, 0xff, 0);  // yellow
        WriteSolidBmp("menu/hoveron.bmp", 32, 32, 0xff, 0xff, 0xff);
        WriteSolidBmp("menu/pointer.bmp", 4, 4, 0x80, 0x80, 0x80);
        WriteSolidBmp("menu/panel.bmp", 8, 8, 0x40, 0x40, 0x40);
        WriteBlockFont("fonts/block.fnt");
        test::WriteFile("setup.ini", kSetupScript);
        input = std::make_unique<KeyboardMouse>(kSize, kSize);
    }
    void TearDown() override
    {
        menu.reset();
        hud.reset();
        renderer.reset();
        input.reset();
        if (gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }

    void MakeMenu(const char* script = "setup.ini", const ResolutionList* resolutions = nullptr)
    {
        // The menu's and the display's textures go before their renderer.
        menu.reset();
        hud.reset();
        renderer.reset();
        renderer = std::make_unique<RenderState>(kSize, kSize, 0);
        hud = std::make_unique<Hud>(renderer.get(), kSize, kSize, 8);
        menu = std::make_unique<Menu>(renderer.get(), hud.get(), input.get(), kSize, kSize, script, resolutions);
    }

    // Moves the menu's pointer to the pixel (x, y).
    void MoveMouseTo(float x, float y)
    {
        input->Record(test::MotionEvent(static_cast<int>(x), static_cast<int>(y), 0, 0));
    }
    void Press(SDL_Keycode key) { test::Tap(*input, key); }
    void Hold(SDL_Keycode key, bool down) { test::Hold(*input, key, down); }
    // Clicks the left button at the pixel and runs one frame.
    void ClickAt(float x, float y, float frameTime = 10.0f)
    {
        test::Click(*input, SDL_BUTTON_LEFT, static_cast<int>(x), static_cast<int>(y));
        menu->Frame(frameTime);
    }
    int ButtonState(int id)
    {
        MenuPage* page = menu->CurrentPage();
        return page->Button(page->FindButton(id)).state;
    }
    // Red, green or blue at column x, row y from the top, of the frame not yet swapped.
    int Pixel(int x, int y, int channel)
    {
        uint8_t rgba[4] = {};
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[channel];
    }

    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    test::TextTableScope texts;
    test::LogCapture log;
    std::unique_ptr<KeyboardMouse> input;
    std::unique_ptr<RenderState> renderer;
    std::unique_ptr<Hud> hud;
    std::unique_ptr<Menu> menu;
};

TEST_F(MenuTest, ScriptBuildsThePageInLayerOrder)
{
    MakeMenu();
    ASSERT_EQ(log.ErrorCount(), 0) << log.Dump();
    EXPECT_EQ(menu->PageCount(), 1);
    EXPECT_EQ(menu->CurrentPageIndex(), 0);
    EXPECT_EQ(menu->ClearColour(), 0xff102030u);
    EXPECT_STREQ(menu->SpritePath(), "menu/");
    EXPECT_STREQ(menu->FontPath(), "fonts/");
    MenuPage* page = menu->CurrentPage();
    EXPECT_EQ(page->GadgetCount(), 1);
    EXPECT_EQ(page->TextCount(), 1);
    EXPECT_EQ(page->ButtonCount(), 9);
    EXPECT_EQ(page->RadioGroupCount(), 2);
    // Sprites shared by file name: off, on, hover, hover-on, pointer, panel.
    EXPECT_EQ(menu->SpriteCount(), 6);
    // Fonts shared by file name and size: the title's 16, the button's 14.
    EXPECT_EQ(menu->FontCount(), 2);
    // Gadget, text, then the buttons in creation order.
    EXPECT_EQ(page->Layer(0).kind, MenuItemKind::Gadget);
    EXPECT_EQ(page->Layer(1).kind, MenuItemKind::Text);
    EXPECT_EQ(page->Layer(2).kind, MenuItemKind::Button);
    EXPECT_EQ(page->Button(page->Layer(2).index).id, 1011);
    // Fresh radio groups start with their first member on; free buttons off.
    EXPECT_TRUE(menu->IsOn(1011));
    EXPECT_FALSE(menu->IsOn(1012));
    EXPECT_TRUE(menu->IsOn(1021));
    EXPECT_FALSE(menu->IsOn(900));
    EXPECT_FALSE(menu->IsOn(1050));
    EXPECT_FALSE(menu->IsOn(4711));  // no such button
    // Hover sprites fall back to off and on when the script gives none.
    const MenuButton& plain = page->Button(page->FindButton(901));
    EXPECT_LT(plain.sprites[2], 0);
    MenuButton probe = plain;
    probe.state = 2;
    EXPECT_EQ(probe.CurrentSprite(), plain.sprites[0]);
    probe.state = 3;
    EXPECT_EQ(probe.CurrentSprite(), plain.sprites[1]);
}

TEST_F(MenuTest, PositionsAreFractionsOfTheDesignSize)
{
    test::WriteFile("centre.ini", "AddGadget(7, \"panel.bmp\", 512, 384, 0, 0)\r\n"
                                  "AddText(8, \"block.fnt\", \"x\", 256, 192, 10, $ffffffff, 0, 0)\r\n");
    Menu centre(nullptr, nullptr, nullptr, 1024, 768, "centre.ini");
    MenuPage* page = centre.CurrentPage();
    ASSERT_EQ(page->GadgetCount(), 1);
    EXPECT_FLOAT_EQ(page->Gadget(0).x, 0.5f);
    EXPECT_FLOAT_EQ(page->Gadget(0).y, 0.5f);
    EXPECT_FLOAT_EQ(page->Text(0).x, 0.25f);
    EXPECT_FLOAT_EQ(page->Text(0).y, 0.25f);
    // A sprite covers its pixel size over the design size.
    MakeMenu();
    float rect[4];
    ASSERT_TRUE(menu->SpriteRect(menu->CurrentPage()->Button(0).sprites[0], 0.25f, 0.5f, rect));
    EXPECT_FLOAT_EQ(rect[2] - rect[0], 32.0f / kSize);
    EXPECT_FLOAT_EQ(rect[3] - rect[1], 32.0f / kSize);
    char text[16];
    Menu::FormatPercentage(42, text, sizeof text);
    EXPECT_STREQ(text, "42 %");
}

// With a design size of its own, the script's page scales to the window as
// a whole: positions, sprites and texts alike.
TEST_F(MenuTest, DesignSizeScalesTheWholePageWithTheWindow)
{
    test::WriteFile("half.ini", "SetDesignSize(512, 512)\r\n"
                                "SetSpritePath(\"menu/\")\r\nSetFontPath(\"fonts/\")\r\n"
                                "AddGadget(1, \"off.bmp\", 256, 256, 0, 0)\r\n"
                                "AddText(2, \"block.fnt\", \"I\", 64, 64, 24, $ffffffff, 0, 0)\r\n");
    MakeMenu("half.ini");
    ASSERT_EQ(log.ErrorCount(), 0) << log.Dump();
    EXPECT_EQ(menu->DesignWidth(), 512);
    menu->Frame(0.0f);
    // The 32-pixel red sprite at the design's centre: 16 window pixels from the window's centre.
    EXPECT_GT(Pixel(129, 129, 0), 200);
    EXPECT_GT(Pixel(142, 142, 0), 200);
    EXPECT_LT(Pixel(146, 136, 0), 50);
    EXPECT_LT(Pixel(126, 136, 0), 50);
    // A text 24 design pixels high is 12 window pixels high.
    int lit = 0;
    for (int y = 28; y < 52; ++y) lit += Pixel(33, y, 1) > 200;
    EXPECT_EQ(lit, 12);
    test::SwapTestBuffers();

    // A size that is none is refused; the window's size stays the design's.
    log.Clear();
    test::WriteFile("bad.ini", "SetDesignSize(0, 600)\r\n");
    MakeMenu("bad.ini");
    EXPECT_TRUE(log.Contains("bad.ini:1: SetDesignSize: parameter 1 is 0, not from 1 to 16384: the engine ignores this line"))
        << log.Dump();
    EXPECT_EQ(menu->DesignWidth(), kSize);
    EXPECT_EQ(menu->DesignHeight(), kSize);
}

TEST_F(MenuTest, TextSizeIsTheHeightOfTheFontInDesignPixels)
{
    // The block font's glyphs are 12 pixels high; size 0 keeps them so.
    struct Case {
        int size;
        int rows;
    };
    for (const Case& c : {Case{0, 12}, Case{12, 12}, Case{24, 24}, Case{40, 40}}) {
        test::WriteFile("sized.ini", "SetFontPath(\"fonts/\")\r\nAddText(2, \"block.fnt\", \"I\", 100, 100, " +
                                         std::to_string(c.size) + ", $ffffffff, 0, 0)\r\n");
        MakeMenu("sized.ini");
        menu->Frame(0.0f);
        // Rows at least half covered: a grown glyph's edge rows are blended.
        int lit = 0;
        for (int y = 90; y < 160; ++y) lit += Pixel(101, y, 1) >= 128;
        EXPECT_NEAR(lit, c.rows, 1) << c.size;
        test::SwapTestBuffers();
    }
    // One font file at two sizes is two fonts; the same size shares one.
    test::WriteFile("two.ini", "SetFontPath(\"fonts/\")\r\n"
                               "AddText(1, \"block.fnt\", \"a\", 0, 0, 20, $ffffffff, 0, 0)\r\n"
                               "AddText(2, \"block.fnt\", \"b\", 0, 30, 30, $ffffffff, 0, 0)\r\n"
                               "AddText(3, \"block.fnt\", \"c\", 0, 60, 20, $ffffffff, 0, 0)\r\n");
    MakeMenu("two.ini");
    EXPECT_EQ(menu->FontCount(), 2);
    EXPECT_EQ(menu->CurrentPage()->Text(0).font, menu->CurrentPage()->Text(2).font);
}

TEST_F(MenuTest, DrawsClearColourSpritesAndPointer)
{
    MakeMenu();
    MoveMouseTo(240.0f, 20.0f);
    menu->Frame(0.0f);
    EXPECT_NEAR(menu->MouseX(), 240.0f / kSize, 1.0f / kSize);
    EXPECT_NEAR(menu->MouseY(), 20.0f / kSize, 1.0f / kSize);
    // Clear colour where nothing is drawn.
    EXPECT_NEAR(Pixel(200, 160, 0), 0x10, 2);
    EXPECT_NEAR(Pixel(200, 160, 2), 0x30, 2);
    // 1011 is on (blue), 1012 off (red).
    EXPECT_GT(Pixel(32, 80, 2), 200);
    EXPECT_LT(Pixel(32, 80, 0), 50);
    EXPECT_GT(Pixel(80, 80, 0), 200);
    EXPECT_LT(Pixel(80, 80, 2), 50);
    // The button text is drawn in white block glyphs.
    EXPECT_GT(Pixel(50, 197, 1), 200);
    // The pointer sits at the mouse, drawn over everything.
    EXPECT_NEAR(Pixel(241, 21, 0), 0x80, 3);
    test::SwapTestBuffers();
}

TEST_F(MenuTest, ClickingARadioItemSwitchesTheOthersOff)
{
    MakeMenu();
    ClickAt(80.0f, 80.0f);  // 1012
    EXPECT_EQ(ButtonState(1012), 3);  // on and under the mouse
    EXPECT_EQ(ButtonState(1011), 0);
    EXPECT_EQ(ButtonState(1013), 0);
    // Hover without a click: 1013 shows hover, 1012 stays on.
    MoveMouseTo(128.0f, 80.0f);
    menu->Frame(10.0f);
    EXPECT_EQ(ButtonState(1013), 2);
    EXPECT_EQ(ButtonState(1012), 1);
    ClickAt(128.0f, 80.0f);
    int on = 0;
    for (int id : {1011, 1012, 1013}) on += menu->IsOn(id) ? 1 : 0;
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(menu->IsOn(1013));
    // The other group is untouched.
    EXPECT_TRUE(menu->IsOn(1021));
    // A click beside every button changes nothing.
    ClickAt(250.0f, 30.0f);
    EXPECT_TRUE(menu->IsOn(1013));
    // Select switches the others of the group off as a click does.
    EXPECT_TRUE(menu->Select(1011));
    EXPECT_TRUE(menu->IsOn(1011));
    EXPECT_FALSE(menu->IsOn(1013));
    EXPECT_FALSE(menu->Select(4711));
}

TEST_F(MenuTest, ButtonKindsReactToClicksTheirOwnWay)
{
    MakeMenu();
    // Toggle: on, then off again.
    ClickAt(176.0f, 128.0f);
    EXPECT_TRUE(menu->IsOn(900));
    ClickAt(176.0f, 128.0f);
    EXPECT_FALSE(menu->IsOn(900));
    EXPECT_EQ(ButtonState(900), 2);
    // Plain: stays on after the press time.
    ClickAt(224.0f, 128.0f);
    menu->Frame(150.0f);
    EXPECT_TRUE(menu->IsOn(901));
    // Push: on for 100 units of frame time, then back to hover.
    ClickAt(160.0f + 16.0f, 208.0f, 40.0f);
    EXPECT_TRUE(menu->IsOn(1051));
    menu->Frame(40.0f);
    EXPECT_TRUE(menu->IsOn(1051));
    menu->Frame(20.0f);
    EXPECT_FALSE(menu->IsOn(1051));
    EXPECT_EQ(ButtonState(1051), 2);
    // A held button is one click, not one per frame.
    MoveMouseTo(176.0f, 128.0f);
    input->Record(test::ButtonEvent(SDL_BUTTON_LEFT, true, 176, 128));
    for (int i = 0; i < 3; ++i) menu->Frame(10.0f);
    EXPECT_TRUE(menu->IsOn(900));
    input->Record(test::ButtonEvent(SDL_BUTTON_LEFT, false, 176, 128));
}

TEST_F(MenuTest, ButtonTextIsPartOfTheButton)
{
    MakeMenu();
    ClickAt(60.0f, 198.0f);  // on "Start", right of the start sprite
    EXPECT_TRUE(menu->IsOn(1050));
}

TEST_F(MenuTest, InputFieldTakesTypedKeysWhileFocused)
{
    test::WriteFile("field.ini", "SetFontPath(\"fonts/\")\r\n"
                                 "AddInputField(5, \"block.fnt\", \"Name: \", \"ab\", 8, 8, 12, 0, 0, 0, 0, 0)\r\n");
    MakeMenu("field.ini");
    MenuPage* page = menu->CurrentPage();
    ASSERT_EQ(page->InputFieldCount(), 1);
    EXPECT_STREQ(page->Field(0).display.text, "Name: ab");
    // Keys before the focus stay queued for the owner.
    Press(SDLK_c);
    menu->Frame(10.0f);
    EXPECT_TRUE(input->WasPressed(SDLK_c));
    ClickAt(20.0f, 12.0f);
    ASSERT_TRUE(page->Field(0).focus);
    Press(SDLK_c);
    Press(SDLK_9);
    Press(SDLK_BACKSPACE);
    Press(SDLK_x);
    menu->Frame(10.0f);
    EXPECT_STREQ(page->Field(0).input, "abcx");
    EXPECT_STREQ(page->Field(0).display.text, "Name: abcx");
}

// The rows of a resolution group made from the display's sizes: largest
// first, as many as the script asks for (evenly spread), each storing its
// size and labelled with it, chosen by a click like any radio item.
TEST_F(MenuTest, ResolutionRowsAreMadeFromTheDisplaysSizes)
{
    const Resolution modes[] = {{1920, 1080}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}, {2560, 1440}};
    ResolutionList list;
    list.Set(modes, 6, 1920, 1080);
    test::WriteFile("rows.ini", "SetSpritePath(\"menu/\")\r\nSetFontPath(\"fonts/\")\r\n"
                                "AddRadioGroup(1010, 0)\r\n"
                                "AddResolutionRows(\"off.bmp\", \"on.bmp\", \"hover.bmp\", \"hoveron.bmp\", "
                                "\"block.fnt\", 1010, 1101, 3, 16, 16, 40, 40, 8, 12)\r\n"
                                "AddResolutionRows(\"off.bmp\", \"on.bmp\", \"\", \"\", \"block.fnt\", 4711, 1201, "
                                "3, 16, 16, 40, 40, 8, 12)\r\n");
    MakeMenu("rows.ini", &list);
    MenuPage& page = *menu->CurrentPage();
    ASSERT_EQ(page.ButtonCount(), 3);
    const struct {
        int id, width, height;
        const char* label;
    } rows[] = {{1101, 1920, 1080, "1920 x 1080"}, {1102, 1024, 768, "1024 x 768"}, {1103, 640, 480, "640 x 480"}};
    for (int i = 0; i < 3; ++i) {
        const MenuButton& b = page.Button(i);
        EXPECT_EQ(b.id, rows[i].id);
        EXPECT_EQ(b.values[0], rows[i].width);
        EXPECT_EQ(b.values[1], rows[i].height);
        EXPECT_STREQ(b.text.text, rows[i].label);
        EXPECT_FLOAT_EQ(b.y, (16.0f + 40.0f * static_cast<float>(i)) / kSize);
        EXPECT_FLOAT_EQ(b.text.x, 56.0f / kSize);
        EXPECT_EQ(b.group, 0);
    }
    EXPECT_TRUE(menu->IsOn(1101));  // a fresh group starts with its first row
    ClickAt(32.0f, 96.0f + 8.0f);   // the third row's sprite
    EXPECT_TRUE(menu->IsOn(1103));
    EXPECT_FALSE(menu->IsOn(1101));
    // Rows for a group that does not exist are refused with the line.
    EXPECT_GE(log.ErrorCount(), 1);
    EXPECT_NE(log.Dump().find("rows.ini:5"), std::string::npos) << log.Dump();
    // Without a list (no display) there are no rows, and no fault.
    MakeMenu("rows.ini");
    EXPECT_EQ(menu->CurrentPage()->ButtonCount(), 0);
}

// A text's first stored integer aligns it on its x: the title centred over
// the page, a button's word centred on the button.
TEST_F(MenuTest, TextsAlignOnTheirX)
{
    test::WriteFile("align.ini", "SetFontPath(\"fonts/\")\r\n"
                                 "AddText(1, \"block.fnt\", \"AB\", 128, 10, 12, $ffffffff, 0, 0)\r\n"
                                 "AddText(2, \"block.fnt\", \"AB\", 128, 40, 12, $ffffffff, 1, 0)\r\n"
                                 "AddText(3, \"block.fnt\", \"AB\", 128, 70, 12, $ffffffff, 2, 0)\r\n");
    MakeMenu("align.ini");
    MoveMouseTo(250.0f, 250.0f);
    menu->Frame(0.0f);
    // Two 8-pixel blocks: from x, centred on x, ending at x.
    const struct {
        int y, first, last;
    } rows[] = {{16, 128, 143}, {46, 120, 135}, {76, 112, 127}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_GT(Pixel(r.first, r.y, 1), 200);
        EXPECT_GT(Pixel(r.last, r.y, 1), 200);
        EXPECT_LT(Pixel(r.first - 1, r.y, 1), 50);
        EXPECT_LT(Pixel(r.last + 1, r.y, 1), 50);
    }
    test::SwapTestBuffers();
}

// Without SetPointer the menu draws no pointer of its own (the system's
// shows); with one it is drawn at the mouse.
TEST_F(MenuTest, ThePointerSpriteIsOptional)
{
    test::WriteFile("nopointer.ini", "SetClearColor($ff102030)\r\n");
    MakeMenu("nopointer.ini");
    MoveMouseTo(100.0f, 100.0f);
    menu->Frame(0.0f);
    EXPECT_EQ(menu->PointerSprite(), -1);
    EXPECT_NEAR(Pixel(101, 101, 0), 0x10, 2);
    test::SwapTestBuffers();
}

TEST_F(MenuTest, ScreenshotsAreNumberedFromZero)
{
    MakeMenu();
    menu->Frame(0.0f);
    EXPECT_TRUE(menu->Screenshot());
    EXPECT_TRUE(menu->Screenshot());
    struct stat st;
    EXPECT_EQ(stat("screenshots/menushot0.bmp", &st), 0);
    EXPECT_EQ(stat("screenshots/menushot1.bmp", &st), 0);
    EXPECT_EQ(menu->ScreenshotCounter(), 2);
}

// Faults in a menu script are logged; the menu keeps what it could build
// and draws a frame.
TEST_F(MenuTest, BadScriptsAreLoggedNeverFatal)
{
    std::string manyGadgets;
    for (int i = 0; i < MenuPage::kMaxGadgets + 1; ++i) manyGadgets += "AddGadget(1, \"panel.bmp\", 0, 0, 0, 0)\r\n";
    std::string manyLines;
    for (int i = 0; i < Menu::kMaxScriptLines + 5; ++i) manyLines += "AddRadioGroup(1, 0)\r\n";
    const std::string longPath = std::string(200, 'p');
    const struct {
        const char* name;
        std::string script;
        const char* logged;  // a fragment of the error line
    } cases[] = {
        {"unknown button", "SetButtonGadgets(77, \"off.bmp\", \"on.bmp\", \"\", \"\", 0, 0, 0, 0)\r\n", "button 77"},
        {"unknown button text", "SetButtonText(78, \"block.fnt\", \"x\", 0, 0, 0, 0, 0, 0, 0, 0)\r\n", "button 78"},
        {"bad kind", "AddButton(5, 7, -1)\r\n", "bad.ini:3: AddButton: parameter 2 is 7, not from 0 to 2"},
        {"unknown group", "AddButton(5, 1, 999)\r\n", "group 999"},
        {"missing sprite", "AddGadget(1, \"nothing.bmp\", 0, 0, 0, 0)\r\n", "nothing.bmp"},
        {"path too long", "SetSpritePath(\"" + longPath + "\")\r\n", "too long"},
        {"page full", manyGadgets, "AddGadget"},
        {"too many lines", manyLines, "bad.ini:101: Script has more than 100 command lines"},
        {"garbage", "AddButton(1, 0\r\n", ""},
        {"wrong types", "AddGadget(\"x\", 1, 2, 3, 4, 5)\r\n", ""},
        {"unknown command", "AddWindow(1)\r\n", ""},
        {"binary", std::string("\x01\xff\x7f(\"\"\r\n", 7), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        test::WriteFile("bad.ini", "SetSpritePath(\"menu/\")\r\nSetFontPath(\"fonts/\")\r\n" + c.script);
        MakeMenu("bad.ini");
        EXPECT_GT(log.ErrorCount(), 0) << log.Dump();
        if (c.logged[0]) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.Dump();
        }
        menu->Frame(10.0f);
        EXPECT_FALSE(menu->IsOn(1050));
        menu.reset();
    }
    // A missing script leaves an empty page.
    log.Clear();
    MakeMenu("no_such_file.ini");
    EXPECT_GT(log.ErrorCount(), 0);
    EXPECT_EQ(menu->CurrentPage()->ButtonCount(), 0);
    menu->Frame(10.0f);
}

// ---------------------------------------------------------------------------
// The setup menu

class SetupMenuTest : public MenuTest {
protected:
    void MakeSetup()
    {
        setup.reset();
        setup = std::make_unique<SetupMenu>(kSize, kSize, 0, input.get(), "setup.ini", &screen);
        ASSERT_NE(setup->GetMenu(), nullptr);
        menu.reset();
    }
    void TearDown() override
    {
        setup.reset();
        MenuTest::TearDown();
    }
    bool On(int id) { return setup->GetMenu()->IsOn(id); }
    int ButtonStateOf(int id)
    {
        const MenuButton* b = setup->GetMenu()->FindButton(id);
        return b ? b->state : -1;
    }
    // A screen that holds every fixed size, and a display without modes of
    // its own (the common sizes up to the screen).
    void SetScreen(int width, int height, std::vector<Resolution> modes = {})
    {
        screen.Set(modes.data(), static_cast<int>(modes.size()), width, height);
    }
    ResolutionList screen = [] {
        ResolutionList list;
        list.Set(nullptr, 0, 2560, 1600);
        return list;
    }();
    void Click(float x, float y)
    {
        test::Click(*input, SDL_BUTTON_LEFT, static_cast<int>(x), static_cast<int>(y));
        setup->Pass(10.0f);
    }
    std::unique_ptr<SetupMenu> setup;
};

// The full setup script of the production, written with the same numbers.
const char* kFullSetup =
    "AddRadioGroup(1010, 0)\r\n"
    "AddButton(1011, 1, 1010)\r\nAddButton(1012, 1, 1010)\r\nAddButton(1013, 1, 1010)\r\n"
    "AddButton(1014, 1, 1010)\r\nAddButton(1015, 1, 1010)\r\n"
    "AddRadioGroup(1030, 0)\r\nAddButton(1031, 1, 1030)\r\nAddButton(1032, 1, 1030)\r\n"
    "AddRadioGroup(1020, 0)\r\nAddButton(1021, 1, 1020)\r\nAddButton(1022, 1, 1020)\r\n"
    "AddRadioGroup(1040, 0)\r\n"
    "AddButton(1041, 1, 1040)\r\nAddButton(1042, 1, 1040)\r\nAddButton(1043, 1, 1040)\r\n"
    "AddButton(1044, 1, 1040)\r\nAddButton(1045, 1, 1040)\r\n"
    "AddButton(1050, 0, -1)\r\nAddButton(1051, 0, -1)\r\n";

TEST_F(SetupMenuTest, PreselectsItemsFromTheConfiguration)
{
    test::WriteFile("setup.ini", kFullSetup);
    const struct {
        int width, colorBits, shadows, reduction, textureBits;
        std::vector<int> on;
        std::vector<int> off;
    } cases[] = {
        {640, 16, 1, 0, 32, {1011, 1031, 1021, 1045}, {1012, 1032, 1022, 1041, 1044}},
        {1600, 32, 0, 0, 16, {1015, 1032, 1022, 1044}, {1011, 1031, 1021, 1045}},
        {1280, 24, 1, 1, 32, {1014, 1032, 1021, 1043}, {1011, 1031, 1041}},
        {1024, 15, 0, 2, 32, {1013, 1031, 1022, 1042}, {1011, 1032, 1041}},
        {800, 16, 1, 3, 32, {1012, 1031, 1041}, {1011, 1042}},
        // Values without an item leave their groups with nothing on.
        {1152, 8, 1, 9, 32, {1021}, {1011, 1012, 1015, 1031, 1032, 1041, 1045}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EngineConfig config;
        SetConfigDefaults(&config);
        config.screenWidth = c.width;
        config.colorBits = c.colorBits;
        config.shadows = c.shadows;
        config.textureReduction = c.reduction;
        config.textureBits = c.textureBits;
        MakeSetup();
        setup->Preselect(config);
        for (int id : c.on) EXPECT_TRUE(On(id)) << id;
        for (int id : c.off) EXPECT_FALSE(On(id)) << id;
    }
}

TEST_F(SetupMenuTest, WritesTheChosenItemsInOrder)
{
    test::WriteFile("setup.ini", kFullSetup);
    const struct {
        const char* name;
        std::vector<int> choose;
        int width, height, colorBits, depthBits, stencilBits, shadows;
        int compression, textureBits, reduction, filter;
        float lodBias;
    } cases[] = {
        {"16 bit with shadows takes 32 bit and stencil", {1013, 1031, 1021, 1041}, 1024, 768, 32, 32, 8, 1, 1, 16, 3, 3, 0.0f},
        {"16 bit without shadows", {1011, 1031, 1022, 1043}, 640, 480, 16, 16, 0, 0, 1, 16, 1, 4, 0.0f},
        {"best", {1015, 1032, 1022, 1045}, 1600, 1200, 32, 32, 0, 0, 0, 32, 0, 5, -1.0f},
        {"middle rows", {1012, 1032, 1022, 1042}, 800, 600, 32, 32, 0, 0, 1, 16, 2, 3, 0.0f},
        {"high", {1014, 1032, 1022, 1044}, 1280, 1024, 32, 32, 0, 0, 1, 16, 0, 4, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSetup();
        for (int id : c.choose) ASSERT_TRUE(setup->GetMenu()->Select(id));
        EngineConfig config;
        SetConfigDefaults(&config);
        setup->WriteChoices(&config);
        EXPECT_EQ(config.screenWidth, c.width);
        EXPECT_EQ(config.screenHeight, c.height);
        EXPECT_EQ(config.colorBits, c.colorBits);
        EXPECT_EQ(config.depthBits, c.depthBits);
        EXPECT_EQ(config.stencilBits, c.stencilBits);
        EXPECT_EQ(config.shadows, c.shadows);
        EXPECT_EQ(config.textureCompression, c.compression);
        EXPECT_EQ(config.textureBits, c.textureBits);
        EXPECT_EQ(config.textureReduction, c.reduction);
        EXPECT_EQ(config.textureFilter, c.filter);
        EXPECT_FLOAT_EQ(config.textureLodBias, c.lodBias);
    }
    // Settings without an item stay when the user picks none.
    MakeSetup();
    EngineConfig config;
    SetConfigDefaults(&config);
    config.screenWidth = 1152;
    config.screenHeight = 864;
    config.colorBits = 24;
    config.depthBits = 24;
    config.shadows = 0;
    config.textureReduction = 5;
    config.textureBits = 32;
    config.textureFilter = 2;
    const EngineConfig before = config;
    setup->Preselect(config);
    setup->WriteChoices(&config);
    EXPECT_EQ(config.screenWidth, 1152);
    EXPECT_EQ(config.screenHeight, 864);
    EXPECT_EQ(config.colorBits, 32);  // 24 is shown as the 32-bit item
    EXPECT_EQ(config.depthBits, 32);
    EXPECT_EQ(config.textureReduction, before.textureReduction);
    EXPECT_EQ(config.textureFilter, before.textureFilter);
}

TEST_F(SetupMenuTest, ClickingAnItemAndStartStartsTheDemoWithIt)
{
    MakeSetup();
    setup->Preselect(gConfig);  // 800 x 600: 1012, shadows on: 1021
    EXPECT_TRUE(On(1012));
    EXPECT_TRUE(On(1021));
    Click(128.0f, 80.0f);  // 1013
    EXPECT_FALSE(setup->QuitAsked());
    Click(80.0f, 128.0f);  // shadows off
    EXPECT_FALSE(setup->QuitAsked());
    Click(32.0f, 208.0f);  // start
    EXPECT_TRUE(setup->QuitAsked());
    EXPECT_TRUE(setup->StartAsked());
    EngineConfig config;
    SetConfigDefaults(&config);
    setup->WriteChoices(&config);
    EXPECT_EQ(config.screenWidth, 1024);
    EXPECT_EQ(config.shadows, 0);
    EXPECT_EQ(config.stencilBits, 0);
}

// Clicks that arrive faster than frames each count, at their own places:
// one a frame, in order.
TEST_F(SetupMenuTest, QuickClicksBeforeAFrameAllCount)
{
    MakeSetup();
    setup->Preselect(gConfig);  // 800 x 600: 1012, shadows on: 1021
    test::Click(*input, SDL_BUTTON_LEFT, 128, 80);  // 1013
    test::Click(*input, SDL_BUTTON_LEFT, 80, 128);  // shadows off
    test::Click(*input, SDL_BUTTON_LEFT, 32, 208);  // start
    for (int frame = 0; frame < 3; ++frame) setup->Pass(10.0f);
    EXPECT_TRUE(On(1013));
    EXPECT_TRUE(On(1022));
    EXPECT_TRUE(setup->StartAsked());
}

TEST_F(SetupMenuTest, KeysAndQuitButtonEndTheLoop)
{
    MakeSetup();
    // Quit button: leave without starting.
    Click(176.0f, 208.0f);
    EXPECT_TRUE(setup->QuitAsked());
    EXPECT_FALSE(setup->StartAsked());

    setup->ClearRequests();
    MakeSetup();
    Hold(SetupMenu::kKeyEscape, true);
    EXPECT_TRUE(setup->Pass(10.0f));
    EXPECT_TRUE(setup->QuitAsked());
    EXPECT_FALSE(setup->StartAsked());
    Hold(SetupMenu::kKeyEscape, false);

    setup->ClearRequests();
    Hold(SetupMenu::kKeyEnter, true);
    EXPECT_FALSE(setup->Pass(10.0f));
    EXPECT_TRUE(setup->QuitAsked());
    EXPECT_TRUE(setup->StartAsked());
    Hold(SetupMenu::kKeyEnter, false);

    // F1 saves the menu picture.
    setup->ClearRequests();
    Press(SetupMenu::kKeyF1);
    setup->Pass(10.0f);
    EXPECT_FALSE(setup->QuitAsked());
    struct stat st;
    EXPECT_EQ(stat("screenshots/menushot0.bmp", &st), 0);
}

// The keyboard alone: Tab and the arrows move the focus (shown as hover),
// Up and Down choose in a radio group, Space clicks, Enter clicks a focused
// push button and otherwise starts the demo. Keys queued before one frame
// act in the order they were pressed.
TEST_F(SetupMenuTest, TheKeyboardAloneChoosesAndLeaves)
{
    MakeSetup();
    setup->Preselect(gConfig);  // 800 x 600: 1012, shadows on: 1021
    Menu& keyMenu = *setup->GetMenu();
    // Down starts at the first group's choice and chooses the next item.
    Press(SDLK_DOWN);
    setup->Pass(10.0f);
    EXPECT_TRUE(On(1013));
    EXPECT_FALSE(On(1012));
    EXPECT_EQ(ButtonStateOf(1013), 3);  // on, with the focus shown as hover
    // Down at the group's end stays; Up goes back.
    Press(SDLK_DOWN);
    Press(SDLK_UP);
    setup->Pass(10.0f);
    EXPECT_TRUE(On(1012));
    // Tab: the next group, entered at its choice; Down there chooses.
    Press(SDLK_TAB);
    Press(SDLK_DOWN);
    setup->Pass(10.0f);
    EXPECT_TRUE(On(1022));
    EXPECT_TRUE(On(1012));
    // Right to the toggle, Space switches it; Shift+Tab back to the group.
    Press(SDLK_RIGHT);
    Press(SDLK_SPACE);
    setup->Pass(10.0f);
    EXPECT_EQ(keyMenu.FocusedId(), 900);
    EXPECT_TRUE(On(900));
    test::Hold(*input, SDLK_LSHIFT, true);
    Press(SDLK_TAB);
    setup->Pass(10.0f);
    test::Hold(*input, SDLK_LSHIFT, false);
    EXPECT_EQ(keyMenu.FocusedId(), 1022);
    EXPECT_FALSE(setup->QuitAsked());
    // Tab past the plain button and Start to Quit; Enter there quits.
    for (int i = 0; i < 4; ++i) Press(SDLK_TAB);
    Press(SDLK_RETURN);
    setup->Pass(10.0f);
    EXPECT_TRUE(setup->QuitAsked());
    EXPECT_FALSE(setup->StartAsked());

    // Down, Down, Enter in one frame: two rows down, then start.
    MakeSetup();
    setup->Preselect(gConfig);
    setup->GetMenu()->Select(1011);
    Press(SDLK_DOWN);
    Press(SDLK_DOWN);
    Press(SDLK_RETURN);
    setup->Pass(10.0f);
    EXPECT_TRUE(setup->StartAsked());
    EngineConfig config;
    SetConfigDefaults(&config);
    setup->WriteChoices(&config);
    EXPECT_EQ(config.screenWidth, 1024);
}

// An older script's fixed sizes: read as before, those larger than the
// screen not offered; a configured size larger than the screen gives the
// largest that fits.
TEST_F(SetupMenuTest, FixedSizesLargerThanTheScreenAreNotOffered)
{
    test::WriteFile("setup.ini", kFullSetup);
    SetScreen(1280, 1024);
    MakeSetup();
    EXPECT_FALSE(setup->GetMenu()->FindButton(1015)->enabled);
    EXPECT_TRUE(setup->GetMenu()->FindButton(1014)->enabled);
    EngineConfig config;
    SetConfigDefaults(&config);
    config.screenWidth = 1600;
    config.screenHeight = 1200;
    setup->Preselect(config);
    EXPECT_TRUE(On(1014));
    EXPECT_FALSE(On(1015));
    setup->WriteChoices(&config);
    EXPECT_EQ(config.screenWidth, 1280);
    EXPECT_EQ(config.screenHeight, 1024);
}

// The display's rows and the full-screen toggle, from the configuration
// and back into it.
TEST_F(SetupMenuTest, DisplayRowsAndFullScreenReachTheWindowSettings)
{
    test::WriteFile("setup.ini", "AddRadioGroup(1010, 0)\r\n"
                                 "AddResolutionRows(\"\", \"\", \"\", \"\", \"\", 1010, 1101, 4, 0, 0, 10, 0, 0, 0)\r\n"
                                 "AddButton(1061, 1, -1)\r\n"
                                 "AddButton(1050, 0, -1)\r\nAddButton(1051, 0, -1)\r\n");
    SetScreen(1920, 1080, {{2560, 1440}, {1920, 1080}, {1366, 768}, {1280, 720}, {800, 600}});
    const struct {
        const char* name;
        int width, height, fullscreen;
        int chosen;  // the row preselected, 0 for none
        int writtenWidth, writtenHeight;
    } cases[] = {
        {"a row of that size", 1366, 768, 1, 1102, 1366, 768},
        {"larger than the screen: the largest row", 2560, 1440, 0, 1101, 1920, 1080},
        {"no row: the size stays", 1152, 864, 1, 0, 1152, 864},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSetup();
        EngineConfig config;
        SetConfigDefaults(&config);
        config.screenWidth = c.width;
        config.screenHeight = c.height;
        config.fullscreen = c.fullscreen;
        setup->Preselect(config);
        for (int id = 1101; id <= 1104; ++id) EXPECT_EQ(On(id), id == c.chosen) << id;
        EXPECT_EQ(On(SetupMenu::kFullscreen), c.fullscreen != 0);
        setup->WriteChoices(&config);
        EXPECT_EQ(config.screenWidth, c.writtenWidth);
        EXPECT_EQ(config.screenHeight, c.writtenHeight);
        EXPECT_EQ(config.fullscreen, c.fullscreen);
    }
    // Choosing a row and switching full screen on.
    MakeSetup();
    EngineConfig config;
    SetConfigDefaults(&config);
    setup->Preselect(config);
    ASSERT_TRUE(setup->GetMenu()->Select(1103));
    ASSERT_TRUE(setup->GetMenu()->Select(SetupMenu::kFullscreen));
    setup->WriteChoices(&config);
    EXPECT_EQ(config.screenWidth, 1280);
    EXPECT_EQ(config.screenHeight, 720);
    EXPECT_EQ(config.fullscreen, 1);
}

// The whole setup run in a window of its own, as start-up runs it, with
// key and window events injected through SDL.
class SetupLoopTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;

    void SetUp() override
    {
        dir.ChangeInto();
        mkdir("data", 0755);
        mkdir("data/scripts", 0755);
        test::WriteFile("data/scripts/setup.ini", kFullSetup);
        SetConfigDefaults(&gConfig);
        gConfig.menuWidth = kWidth;
        gConfig.menuHeight = kHeight;
        GLDevice::RequestPixelFormat(32, 16, 0);
        window = std::make_unique<AppWindow>("Varneth-Engine", 0, 0, kWidth, kHeight, false, false);
        if (!window->Handle()) GTEST_SKIP() << "no window: " << SDL_GetError();
        device = std::make_unique<GLDevice>(window->Handle(), kWidth, kHeight, 32, 16, 0, false, false);
        if (!device->HasContext()) GTEST_SKIP() << "no GL context";
        input = std::make_unique<KeyboardMouse>(kWidth, kHeight);
        window->SetInput(input.get());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        input.reset();
        device.reset();
        window.reset();
        SetConfigDefaults(&gConfig);
    }
    void PushKey(SDL_Keycode key, bool down = true)
    {
        SDL_Event event = test::KeyEvent(key, down);
        event.key.windowID = SDL_GetWindowID(window->Handle());
        SDL_PushEvent(&event);
    }
    // Runs the loop; a close request after a few seconds ends a loop that
    // missed its key, so a fault fails the test instead of hanging it.
    void Run()
    {
        std::atomic<bool> done{false};
        const uint32_t windowId = SDL_GetWindowID(window->Handle());
        std::thread watchdog([&] {
            for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (done.load()) return;
            timedOut = true;
            SDL_Event close = {};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = windowId;
            SDL_PushEvent(&close);
        });
        started = RunSetupMenu(PlayerDisplay{window.get(), device.get(), &timer, input.get()}, &gConfig);
        done = true;
        watchdog.join();
    }

    test::ScratchDir dir;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<GLDevice> device;
    Timer timer;
    std::unique_ptr<KeyboardMouse> input;
    std::atomic<bool> timedOut{false};
    bool started = false;
};

TEST_F(SetupLoopTest, EnterStartsTheDemoWithTheChoicesWritten)
{
    gConfig.screenWidth = 720;  // no item, and fits any screen: stays
    gConfig.screenHeight = 540;
    gConfig.colorBits = 16;
    gConfig.depthBits = 16;
    gConfig.shadows = 1;  // the shadows row asks for 32 bits and a stencil
    PushKey(SDLK_RETURN);
    Run();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(started);
    EXPECT_EQ(gConfig.screenWidth, 720);
    EXPECT_EQ(gConfig.colorBits, 32);
    EXPECT_EQ(gConfig.depthBits, 32);
    EXPECT_EQ(gConfig.stencilBits, 8);
}

// The keyboard alone, through the window's event queue with 1 ms taps:
// Down, Down, Enter chooses the row two below the preselected one and
// starts; the demo's window, made from the choices as start-up makes it,
// has that size, and so has its first frame. The menu's window shows the
// system's pointer; the demo's hides it.
TEST_F(SetupLoopTest, TheKeyboardAloneChoosesTheDemosWindowSize)
{
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    test::WriteFile("data/scripts/setup.ini",
                    "AddRadioGroup(1010, 0)\r\n"
                    "AddResolutionRows(\"\", \"\", \"\", \"\", \"\", 1010, 1101, 8, 0, 0, 10, 0, 0, 0)\r\n"
                    "AddButton(1061, 1, -1)\r\nAddButton(1050, 0, -1)\r\nAddButton(1051, 0, -1)\r\n");
    // The rows the menu makes from the display.
    ResolutionList display;
    ASSERT_TRUE(display.ReadDisplay());
    Resolution rows[8];
    const int count = ResolutionList::Filter(&display.At(0), display.Count(), 0, 0, rows, 8);
    ASSERT_GE(count, 3);
    gConfig.screenWidth = rows[0].width;
    gConfig.screenHeight = rows[0].height;
    gConfig.fullscreen = 0;
    const Uint32 id = SDL_GetWindowID(window->Handle());
    for (SDL_Keycode key : {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}) {
        for (bool down : {true, false}) {
            SDL_Event event = test::KeyEvent(key, down);
            event.key.windowID = id;
            SDL_PushEvent(&event);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Run();
    EXPECT_FALSE(timedOut);
    ASSERT_TRUE(started);
    const Resolution chosen = rows[2];
    EXPECT_EQ(gConfig.screenWidth, chosen.width);
    EXPECT_EQ(gConfig.screenHeight, chosen.height);
    EXPECT_EQ(gConfig.fullscreen, 0);

    // The menu's window goes, the demo's comes.
    input.reset();
    device.reset();
    window.reset();
    GLDevice::RequestPixelFormat(32, 16, 0);
    AppWindow demo("Varneth-Engine", 0, 0, gConfig.screenWidth, gConfig.screenHeight, gConfig.fullscreen != 0, true);
    ASSERT_NE(demo.Handle(), nullptr) << SDL_GetError();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    GLDevice demoDevice(demo.Handle(), gConfig.screenWidth, gConfig.screenHeight, 32, 16, 0, false, false);
    ASSERT_TRUE(demoDevice.HasContext());
    int w = 0, h = 0;
    SDL_GetWindowSize(demo.Handle(), &w, &h);
    EXPECT_EQ(w, chosen.width);
    EXPECT_EQ(h, chosen.height);
    SDL_GL_GetDrawableSize(demo.Handle(), &w, &h);
    EXPECT_EQ(w, chosen.width);
    EXPECT_EQ(h, chosen.height);
    // The first frame covers the window to its last pixel.
    GLint viewport[4] = {};
    qgl.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], chosen.width);
    EXPECT_EQ(viewport[3], chosen.height);
    qgl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    qgl.Clear(GL_COLOR_BUFFER_BIT);
    uint8_t corner[4] = {};
    qgl.ReadBuffer(GL_BACK);
    qgl.ReadPixels(chosen.width - 1, chosen.height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(corner[1], 0xff);
    EXPECT_EQ(corner[0], 0);
    demoDevice.SwapBuffers();
}

TEST_F(SetupLoopTest, EscapeLeavesWithoutTheDemo)
{
    PushKey(SDLK_ESCAPE);
    Run();
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(started);
    PushKey(SDLK_ESCAPE, false);
    window->PumpMessages();
}

// A quick Escape, down and up 1 ms apart through the window's queue before a
// frame reads them, still ends the menu.
TEST_F(SetupLoopTest, AQuickEscapeEndsTheMenu)
{
    const Uint32 id = SDL_GetWindowID(window->Handle());
    for (bool down : {true, false}) {
        SDL_Event event = test::KeyEvent(SDLK_ESCAPE, down);
        event.key.windowID = id;
        SDL_PushEvent(&event);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Run();
    EXPECT_FALSE(timedOut) << "the quick Escape was lost";
    EXPECT_FALSE(started);
}

// With nothing happening, the menu sleeps in its event wait instead of
// drawing frame after frame: over 0.4 s it uses a few milliseconds of
// processor time (a loop that spins, measured, uses half of it or more).
TEST_F(SetupLoopTest, AnIdleMenuWaitsForEvents)
{
    const uint32_t windowId = SDL_GetWindowID(window->Handle());
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        SDL_Event close = {};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = windowId;
        SDL_PushEvent(&close);
    });
    auto cpuSeconds = [] {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    started = RunSetupMenu(PlayerDisplay{window.get(), device.get(), &timer, input.get()}, &gConfig);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    closer.join();
    EXPECT_FALSE(started);
    EXPECT_GE(wall, 0.35);
    EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of processor time in " << wall << " s";
}

// Nobody can click in a headless run: the menu's current choices are taken
// at once, without a frame.
TEST_F(SetupLoopTest, WithoutInteractionTheCurrentChoicesStartTheDemo)
{
    gConfig.shadows = 1;
    gConfig.colorBits = 16;
    bool found = false;
    EXPECT_TRUE(RunSetupMenu(PlayerDisplay{window.get(), device.get(), nullptr, nullptr}, &gConfig, &found, false));
    EXPECT_TRUE(found);
    EXPECT_EQ(gConfig.stencilBits, 8);  // the shadows row's choice, written
    EXPECT_EQ(gConfig.colorBits, 32);
    // A size larger than the (virtual) screen stays: nobody sees this run,
    // and an export is made at the size engine.ini names.
    test::WriteFile("data/scripts/setup.ini",
                    "AddRadioGroup(1010, 0)\r\n"
                    "AddResolutionRows(\"\", \"\", \"\", \"\", \"\", 1010, 1101, 5, 0, 0, 10, 0, 0, 0)\r\n"
                    "AddButton(1050, 0, -1)\r\nAddButton(1051, 0, -1)\r\n");
    gConfig.screenWidth = 3840;
    gConfig.screenHeight = 2160;
    EXPECT_TRUE(RunSetupMenu(PlayerDisplay{window.get(), device.get(), nullptr, nullptr}, &gConfig, &found, false));
    EXPECT_EQ(gConfig.screenWidth, 3840);
    EXPECT_EQ(gConfig.screenHeight, 2160);
}

TEST_F(SetupLoopTest, WindowCloseLeavesWithoutTheDemo)
{
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window->Handle());
    SDL_PushEvent(&close);
    Run();
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(started);
}

// ---------------------------------------------------------------------------
// The sizes the setup menu offers, from the display's mode lists.

TEST(ResolutionList, KeepsTheDisplaysSizesThatFitTheScreen)
{
    const struct {
        const char* name;
        std::vector<Resolution> modes;
        int screenWidth, screenHeight, capacity;
        std::vector<Resolution> expected;
    } cases[] = {
        {"larger than the screen dropped, wide ones kept",
         {{1600, 1200}, {1920, 1080}, {1280, 1024}, {1280, 720}, {1024, 768}, {800, 600}}, 1280, 1024, 8,
         {{1280, 1024}, {1280, 720}, {1024, 768}, {800, 600}}},
        {"one size at several rates once", {{1920, 1080}, {1280, 720}, {1920, 1080}, {1280, 720}}, 1920, 1080, 8,
         {{1920, 1080}, {1280, 720}}},
        {"narrower but taller than the screen dropped", {{1024, 1280}, {1280, 800}}, 1280, 1024, 8, {{1280, 800}}},
        {"more sizes than rows: largest, smallest, evenly between",
         {{640, 480}, {1920, 1080}, {1680, 1050}, {1600, 900}, {1280, 1024}, {1024, 768}}, 1920, 1080, 3,
         {{1920, 1080}, {1600, 900}, {640, 480}}},
        {"one row: the largest", {{800, 600}, {1024, 768}}, 1024, 768, 1, {{1024, 768}}},
        {"unknown screen keeps every size", {{3840, 2160}, {800, 600}}, 0, 0, 8, {{3840, 2160}, {800, 600}}},
        {"empty and negative sizes skipped", {{0, 0}, {-1, 600}, {800, 600}}, 1280, 1024, 8, {{800, 600}}},
        {"no modes", {}, 1280, 1024, 8, {}},
        {"nothing fits", {{1920, 1080}}, 1280, 1024, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Resolution out[8];
        const int n = ResolutionList::Filter(c.modes.data(), static_cast<int>(c.modes.size()), c.screenWidth,
                                             c.screenHeight, out, c.capacity);
        ASSERT_EQ(n, static_cast<int>(c.expected.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].width, c.expected[static_cast<size_t>(i)].width) << i;
            EXPECT_EQ(out[i].height, c.expected[static_cast<size_t>(i)].height) << i;
        }
    }
}

// A display that lists only its own size (a virtual screen) offers the
// common window sizes that fit besides; one with a list of its own does not.
TEST(ResolutionList, ADisplayOfOneSizeGetsTheCommonSizesThatFit)
{
    const Resolution own[] = {{1280, 1024}};
    ResolutionList list;
    list.Set(own, 1, 1280, 1024);
    std::vector<std::string> sizes;
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_TRUE(list.Fits(list.At(i).width, list.At(i).height));
        sizes.push_back(std::to_string(list.At(i).width) + "x" + std::to_string(list.At(i).height));
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"1280x1024", "1280x800", "1280x720", "1024x768", "800x600", "640x480"}));
    EXPECT_FALSE(list.Fits(1600, 1200));
    const Resolution listed[] = {{1280, 1024}, {1024, 768}};
    list.Set(listed, 2, 1280, 1024);
    EXPECT_EQ(list.Count(), 2);
}

// SDL's modes of a real X server with a known screen: run under
// xvfb-run by the test below, skipped otherwise.
TEST(XvfbDisplay, ModesFitTheScreen)
{
    if (!getenv("VARNETH_XVFB_CHILD")) GTEST_SKIP() << "runs under xvfb-run from ResolutionList.UnderXvfbNoneIsLargerThanTheScreen";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ResolutionList list;
    ASSERT_TRUE(list.ReadDisplay()) << SDL_GetError();
    EXPECT_EQ(list.ScreenWidth(), 1280);
    EXPECT_EQ(list.ScreenHeight(), 1024);
    ASSERT_GE(list.Count(), 3);
    EXPECT_EQ(list.At(0).width, 1280);
    EXPECT_EQ(list.At(0).height, 1024);
    bool wide = false;
    for (int i = 0; i < list.Count(); ++i) {
        EXPECT_LE(list.At(i).width, 1280) << i;
        EXPECT_LE(list.At(i).height, 1024) << i;
        wide = wide || list.At(i).width * 3 > list.At(i).height * 4;
    }
    EXPECT_TRUE(wide) << "no wide size";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ResolutionList, UnderXvfbNoneIsLargerThanTheScreen)
{
    if (system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xvfb-run";
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    test::ScratchDir dir;
    const std::string out = dir.Path() + "/xvfb.txt";
    const std::string command = std::string("VARNETH_XVFB_CHILD=1 SDL_VIDEODRIVER=x11 timeout 120 xvfb-run -a -s "
                                            "\"-screen 0 1280x1024x24\" '") +
                                self + "' --gtest_filter=XvfbDisplay.ModesFitTheScreen > '" + out + "' 2>&1";
    const int status = system(command.c_str());
    const std::string text = test::ReadFileText(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The sample production's own setup menu (setup.ini and sprites from the
// content generator) at the menu sizes a production asks for. Each size's
// picture is kept as build/menu-screenshots/setup-WIDTHxHEIGHT.bmp.

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Inside(const Rect& outer) const { return x0 >= outer.x0 && y0 >= outer.y0 && x1 <= outer.x1 && y1 <= outer.y1; }
    bool Overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    float Height() const { return y1 - y0; }
};

// Where a text's glyphs land, in screen fractions.
Rect InkRect(const Menu& menu, const MenuText& text, const MenuPage& page)
{
    Rect r;
    const Font* font = menu.FontAt(text.font);
    if (!font) return r;
    std::vector<TextQuad> quads(Font::kMaxQuads);
    const TextBox screen = {0.0f, 1.0f, 1.0f, 0.0f};
    const int count = font->LayoutText(text.text, page.originX + menu.TextLeft(text), page.originY + text.y, 1.0f, screen,
                                       TextAlign::Left, quads.data(), Font::kMaxQuads);
    for (int i = 0; i < count; ++i) {
        const TextQuad& q = quads[i];
        r = i == 0 ? Rect{q.x0, q.y0, q.x1, q.y1}
                   : Rect{std::min(r.x0, q.x0), std::min(r.y0, q.y0), std::max(r.x1, q.x1), std::max(r.y1, q.y1)};
    }
    return r;
}

TEST(ProductionSetupMenu, LooksFinishedAndEveryRingSelectsAtBothMenuSizes)
{
    namespace fs = std::filesystem;
    const std::string production = std::string(VARNETH_BINARY_DIR) + "/production";
    if (!fs::exists(production + "/data/scripts/setup.ini")) GTEST_SKIP() << "the sample production is not built";
    test::ScratchDir dir;
    dir.ChangeInto();
    fs::create_directory_symlink(production + "/data", "data");
    const std::string shots = std::string(VARNETH_BINARY_DIR) + "/menu-screenshots";
    fs::create_directories(shots);
    test::TextTableScope texts;
    test::LogCapture log;
    Archive archive;
    Archive* previousArchive = gArchive;
    gArchive = &archive;

    struct Size {
        int width, height;
    };
    for (const Size size : {Size{640, 480}, Size{800, 600}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        GLDevice::RequestPixelFormat(32, 16, 0);
        AppWindow window("Varneth-Engine", 0, 0, size.width, size.height, false);
        if (!window.Handle()) GTEST_SKIP() << "no window: " << SDL_GetError();
        GLDevice device(window.Handle(), size.width, size.height, 32, 16, 0, false, false);
        if (!device.HasContext()) GTEST_SKIP() << "no GL context";
        KeyboardMouse input(size.width, size.height);
        SetConfigDefaults(&gConfig);
        ApplyEngineScript(&gConfig, "data/scripts/engine.ini");
        // A 1280 x 1024 screen whose display lists wide and 4:3 sizes, some
        // larger than the screen.
        const Resolution modes[] = {{1920, 1080}, {1600, 1200}, {1280, 1024}, {1280, 720},
                                    {1024, 768},  {800, 600},   {640, 480}};
        ResolutionList screen;
        screen.Set(modes, 7, 1280, 1024);
        SetupMenu setup(size.width, size.height, 0, &input, SetupMenu::kScriptFile, &screen);
        setup.Preselect(gConfig);
        Menu& menu = *setup.GetMenu();
        MenuPage& page = *menu.CurrentPage();
        EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();

        // The panel holds every gadget, label, heading and the title.
        ASSERT_GE(page.GadgetCount(), 1);
        Rect panel;
        const MenuGadget& back = page.Gadget(0);
        ASSERT_TRUE(menu.SpriteRect(back.sprite, back.x, back.y, &panel.x0));
        EXPECT_TRUE(panel.Inside(Rect{0, 0, 1, 1}));
        std::vector<Rect> sprites, labels, rows;
        for (int i = 0; i < page.ButtonCount(); ++i) {
            const MenuButton& b = page.Button(i);
            Rect r;
            ASSERT_TRUE(menu.SpriteRect(b.sprites[0], b.x, b.y, &r.x0)) << b.id;
            EXPECT_TRUE(r.Inside(panel)) << b.id;
            sprites.push_back(r);
            ASSERT_TRUE(b.hasText) << b.id;
            labels.push_back(InkRect(menu, b.text, page));
            EXPECT_GT(labels.back().Height(), 0.0f) << b.id;
            EXPECT_TRUE(labels.back().Inside(panel)) << b.id << " " << b.text.text;
            if (b.group >= 0) rows.push_back(labels.back());
        }
        std::vector<Rect> pageTexts;
        for (int i = 0; i < page.TextCount(); ++i) {
            pageTexts.push_back(InkRect(menu, page.Text(i), page));
            EXPECT_TRUE(pageTexts.back().Inside(panel)) << page.Text(i).text;
        }
        // No label or heading runs into a radio button or another text; a
        // push button's own text sits on it.
        std::vector<Rect> allTexts = labels;
        allTexts.insert(allTexts.end(), pageTexts.begin(), pageTexts.end());
        for (size_t t = 0; t < allTexts.size(); ++t) {
            for (size_t b = 0; b < sprites.size(); ++b) {
                const bool ownButton = t == b && page.Button(static_cast<int>(b)).group < 0;
                if (!ownButton) {
                    EXPECT_FALSE(allTexts[t].Overlaps(sprites[b])) << "text " << t << ", button " << b;
                }
            }
            for (size_t o = t + 1; o < allTexts.size(); ++o)
                EXPECT_FALSE(allTexts[t].Overlaps(allTexts[o])) << "texts " << t << " and " << o;
        }
        // The title stands out from the rows.
        ASSERT_GE(page.TextCount(), 1);
        ASSERT_STREQ(page.Text(0).text, "VARNETH");
        for (const Rect& row : rows) EXPECT_GT(pageTexts[0].Height(), 1.5f * row.Height());

        // The picture, with the pointer out of the way.
        auto moveMouseTo = [&](float x, float y) {
            input.Record(test::MotionEvent(static_cast<int>(x), static_cast<int>(y), 0, 0));
        };
        auto click = [&](float x, float y) {
            test::Click(input, SDL_BUTTON_LEFT, static_cast<int>(x), static_cast<int>(y));
            setup.Pass(10.0f);
        };
        moveMouseTo(static_cast<float>(size.width) - 2.0f, static_cast<float>(size.height) - 2.0f);
        menu.Frame(0.0f);
        ASSERT_TRUE(menu.Screenshot());
        fs::copy_file("screenshots/menushot" + std::to_string(menu.ScreenshotCounter() - 1) + ".bmp",
                      shots + "/setup-" + name + ".bmp", fs::copy_options::overwrite_existing);
        // Alignment in window pixels. The title's ink, read back from the
        // frame (its colour is the only amber above the headings), is
        // centred on the panel, and so is the pair of buttons.
        const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
        const float panelCentre = (panel.x0 + panel.x1) * 0.5f * w;
        {
            std::vector<uint8_t> frame(static_cast<size_t>(size.width) * static_cast<size_t>(size.height) * 4);
            qgl.ReadBuffer(GL_BACK);
            qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            qgl.ReadPixels(0, 0, size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
            int left = size.width, right = -1;
            const int top = static_cast<int>(pageTexts[0].y0 * h), bottom = static_cast<int>(pageTexts[0].y1 * h);
            for (int y = top; y <= bottom; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    const uint8_t* px = &frame[(static_cast<size_t>(size.height - 1 - y) * size.width + x) * 4];
                    if (px[0] > 0xc0 && px[1] > 0x80 && px[1] < 0xc0 && px[2] < 0x70) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            ASSERT_GT(right, left) << "no title ink";
            EXPECT_NEAR((left + right + 1) * 0.5f, panelCentre, 1.5f) << left << ".." << right;
        }
        const int start = page.FindButton(SetupMenu::kStartButton), quit = page.FindButton(SetupMenu::kQuitButton);
        ASSERT_GE(start, 0);
        ASSERT_GE(quit, 0);
        EXPECT_NEAR((sprites[static_cast<size_t>(start)].x0 + sprites[static_cast<size_t>(quit)].x1) * 0.5f * w,
                    panelCentre, 1.0f);
        // Each button's word is centred on it.
        for (int b : {start, quit}) {
            const Rect& r = sprites[static_cast<size_t>(b)];
            const Rect& t = labels[static_cast<size_t>(b)];
            EXPECT_NEAR((t.x0 + t.x1) * 0.5f * w, (r.x0 + r.x1) * 0.5f * w, 1.5f) << page.Button(b).text.text;
        }
        // The rows of a column stand one under the other at one step: rings
        // at one x, labels starting at one x, each label's middle on its
        // ring's; the heading starts where the rings do.
        for (int g = 0; g < page.RadioGroupCount(); ++g) {
            const RadioGroup& group = page.Group(g);
            SCOPED_TRACE(group.id);
            ASSERT_GE(group.memberCount, 2);
            const Rect& firstRing = sprites[static_cast<size_t>(group.members[0])];
            const Rect& firstLabel = labels[static_cast<size_t>(group.members[0])];
            const float step = (sprites[static_cast<size_t>(group.members[1])].y0 - firstRing.y0) * h;
            for (int m = 0; m < group.memberCount; ++m) {
                const Rect& ring = sprites[static_cast<size_t>(group.members[m])];
                const Rect& label = labels[static_cast<size_t>(group.members[m])];
                EXPECT_NEAR(ring.x0 * w, firstRing.x0 * w, 0.5f) << m;
                EXPECT_NEAR(label.x0 * w, firstLabel.x0 * w, 0.5f) << m;
                EXPECT_NEAR((ring.y0 - firstRing.y0) * h, step * static_cast<float>(m), 0.5f) << m;
                EXPECT_NEAR((label.y0 + label.y1) * 0.5f * h, (ring.y0 + ring.y1) * 0.5f * h, 3.0f) << m;
            }
            bool headed = false;
            for (const Rect& t : pageTexts) {
                if (t.y1 <= firstRing.y0 && t.y1 > firstRing.y0 - 0.1f && std::abs(t.x0 - firstRing.x0) * w <= 3.0f)
                    headed = true;
            }
            EXPECT_TRUE(headed) << "no heading starts over the rings";
        }
        // The full-screen toggle stands under the resolution rows, as one more row.
        const int toggle = page.FindButton(SetupMenu::kFullscreen);
        ASSERT_GE(toggle, 0);
        const RadioGroup& resolutions = page.Group(page.FindRadioGroup(SetupMenu::kResolutionGroup));
        ASSERT_EQ(resolutions.memberCount, 5);
        const Rect& lastRow = sprites[static_cast<size_t>(resolutions.members[4])];
        EXPECT_NEAR(sprites[static_cast<size_t>(toggle)].x0 * w, lastRow.x0 * w, 0.5f);
        EXPECT_NEAR(labels[static_cast<size_t>(toggle)].x0 * w, labels[static_cast<size_t>(resolutions.members[4])].x0 * w,
                    0.5f);
        // The rows are the screen's sizes, none larger than 1280 x 1024.
        for (int m = 0; m < resolutions.memberCount; ++m) {
            const MenuButton& row = page.Button(resolutions.members[m]);
            EXPECT_LE(row.values[0], 1280);
            EXPECT_LE(row.values[1], 1024);
        }
        EXPECT_STREQ(page.Button(resolutions.members[0]).text.text, "1280 x 1024");
        device.SwapBuffers();

        // The keyboard's focus shows: Down chooses the row under 800 x 600
        // and rings it in the hover colour (amber), the other rings stay
        // cream. Kept as setup-WIDTHxHEIGHT-keyboard.bmp.
        test::Tap(input, SDLK_DOWN);
        setup.Pass(0.0f);
        const int focused = page.FindButton(setup.GetMenu()->FocusedId());
        ASSERT_GE(focused, 0);
        EXPECT_STREQ(page.Button(focused).text.text, "640 x 480");
        EXPECT_TRUE(page.Button(focused).IsOn());
        ASSERT_TRUE(menu.Screenshot());
        fs::copy_file("screenshots/menushot" + std::to_string(menu.ScreenshotCounter() - 1) + ".bmp",
                      shots + "/setup-" + name + "-keyboard.bmp", fs::copy_options::overwrite_existing);
        // The mean blue over a ring's box: a cream ring is bluer than an
        // amber one. Compared with another chosen ring without the focus.
        auto ringBlue = [&](int button) {
            const Rect& r = sprites[static_cast<size_t>(button)];
            const int x0 = static_cast<int>(r.x0 * w + 0.5f), x1 = static_cast<int>(r.x1 * w);
            const int y0 = static_cast<int>(r.y0 * h + 0.5f), y1 = static_cast<int>(r.y1 * h);
            std::vector<uint8_t> box(static_cast<size_t>((x1 - x0) * (y1 - y0)) * 4);
            qgl.ReadBuffer(GL_BACK);
            qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            qgl.ReadPixels(x0, size.height - y1, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, box.data());
            double sum = 0.0;
            for (size_t i = 2; i < box.size(); i += 4) sum += box[i];
            return sum / static_cast<double>(box.size() / 4);
        };
        const int best = page.FindButton(SetupMenu::kTextureBest);
        ASSERT_TRUE(page.Button(best).IsOn());
        EXPECT_LT(ringBlue(focused) + 15.0, ringBlue(best)) << "the focused ring looks like the others";
        device.SwapBuffers();

        // A click on the middle of each ring selects its item and no other
        // of its group, and a second click keeps it; a click on a label
        // selects too.
        for (int i = 0; i < page.ButtonCount(); ++i) {
            const MenuButton& b = page.Button(i);
            if (b.group < 0) continue;
            const Rect& ring = sprites[static_cast<size_t>(i)];
            for (int clicks = 0; clicks < 2; ++clicks) {
                click((ring.x0 + ring.x1) * 0.5f * static_cast<float>(size.width),
                      (ring.y0 + ring.y1) * 0.5f * static_cast<float>(size.height));
                EXPECT_TRUE(menu.IsOn(b.id)) << b.id << " click " << clicks;
            }
            const RadioGroup& group = page.Group(b.group);
            for (int m = 0; m < group.memberCount; ++m) {
                if (group.members[m] != i) {
                    EXPECT_FALSE(page.Button(group.members[m]).IsOn()) << b.id;
                }
            }
        }
        const int first = page.FindButton(1101);
        ASSERT_GE(first, 0);
        const Rect& label = labels[static_cast<size_t>(first)];
        click((label.x0 + label.x1) * 0.5f * static_cast<float>(size.width),
              (label.y0 + label.y1) * 0.5f * static_cast<float>(size.height));
        EXPECT_TRUE(menu.IsOn(1101));
        EXPECT_FALSE(setup.QuitAsked());
        EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
    }
    gArchive = previousArchive;
    SetConfigDefaults(&gConfig);
}

} // namespace
} // namespace varneth
