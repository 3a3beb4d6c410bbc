// The settings registry: every engine.ini parameter and every console
// variable is one of its rows, and the readers take it from there.
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "resources/script_file.h"
#include "scene/debug_console.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace varneth {
namespace {

// Maps a parameter's type letter to a field type: 'f' gives Float, 'b' gives Bool, and any other
// letter gives Int.
ConfigFieldType TypeOfLetter(char letter)
{
    return letter == 'f' ? ConfigFieldType::Float : (letter == 'b' ? ConfigFieldType::Bool : ConfigFieldType::Int);
}

TEST(SettingsRegistry, EveryEngineScriptParameterIsOneFieldOfItsType)
{
    const ScriptTable table = EngineScriptTable();
    const ConfigField* fields = ConfigFields();
    for (int command = 0; command < table.count; ++command) {
        const char* types = table.rows[command].types;
        for (int parameter = 0; types[parameter]; ++parameter) {
            // Counts the fields that claim this command and parameter. Zero means the parameter
            // has no field, and two means two fields write it. Either case fails the check below.
            int claimed = 0;
            for (int f = 0; f < kConfigFieldCount; ++f) {
                if (fields[f].command != command || fields[f].parameter != parameter) continue;
                ++claimed;
                EXPECT_EQ(fields[f].type, TypeOfLetter(types[parameter])) << fields[f].name;
            }
            EXPECT_EQ(claimed, 1) << table.rows[command].name << " parameter " << parameter + 1;
        }
    }
    for (int f = 0; f < kConfigFieldCount; ++f) {
        EXPECT_TRUE(fields[f].help && fields[f].help[0]) << fields[f].name << " has no help line";
        // Unscripted fields still need a help line, but they have no command or parameter to
        // range-check.
        if (fields[f].command == kNotScripted) continue;
        ASSERT_GE(fields[f].command, 0) << fields[f].name;
        ASSERT_LT(fields[f].command, table.count) << fields[f].name;
        // The parameter index must fall inside the row's type string. For example, a types string
        // "fbf" allows indexes 0 to 2.
        EXPECT_LT(fields[f].parameter, static_cast<int>(strlen(table.rows[fields[f].command].types))) << fields[f].name;
    }
}

TEST(SettingsRegistry, TheConsoleListsItsVariablesOnceInTheirPlaces)
{
    // Console places are 1-based. Variable(i) must return the field whose console place is i + 1.
    for (int i = 0; i < kConsoleFieldCount; ++i) {
        const ConfigField* variable = DebugConsole::Variable(i);
        ASSERT_NE(variable, nullptr) << "place " << i + 1;
        EXPECT_EQ(variable->console, i + 1);
    }
    // One past the last place must give nullptr, so no extra variable sits past the counted ones.
    EXPECT_EQ(DebugConsole::Variable(kConsoleFieldCount), nullptr);
    EXPECT_STREQ(DebugConsole::Variable(0)->name, "nearplane");
    EXPECT_STREQ(DebugConsole::Variable(kConsoleFieldCount - 1)->name, "pntesselation");
}

// A line typed into the console and an engine.ini line reach the same
// field through the registry.
TEST(SettingsRegistry, ConsoleAndEngineScriptWriteTheRegisteredFields)
{
    // Resets the shared global config, so no earlier test's values leak into what this one checks.
    SetConfigDefaults(&gConfig);
    DebugConsole console(nullptr, nullptr, 4);
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            // Turns each character into the key code the console expects: space is 32, '.' is 190,
            // and letters are upper-cased. Digits keep their character codes.
            const int32_t code = *c == ' ' ? 32 : (*c == '.' ? 190 : std::toupper(static_cast<unsigned char>(*c)));
            console.HandleKeyCodes(&code, 1);
        }
        const int32_t enter = 13;
        // Key code 13 submits the typed line.
        console.HandleKeyCodes(&enter, 1);
    };
    type("shadows");
    EXPECT_EQ(gConfig.shadows, 0) << "a bool toggles";
    type("terrainbias 2.5");
    EXPECT_FLOAT_EQ(gConfig.terrainbias, 2.5f);
    type("pntesselation 3");
    EXPECT_EQ(gConfig.pntesselation, 3);

    test::ScratchDir dir;
    const std::string file = dir.File("engine.ini");
    // The seven SetGeometrie arguments land in useStrips, lodbias, terrainbias, vertexBuffers,
    // vertexExtensions, useDisplayLists and shadows, in that order. The pntesselation value typed
    // earlier is expected to end up 0.
    test::WriteFile(file, "SetGeometrie(true, 2.0, 4.0, true, false, true, false)\nSetPhysics(30.0, 1.5)\n");
    ASSERT_TRUE(ApplyEngineScript(&gConfig, file.c_str()));
    EXPECT_EQ(gConfig.useStrips, 1);
    EXPECT_FLOAT_EQ(gConfig.lodbias, 2.0f);
    EXPECT_FLOAT_EQ(gConfig.terrainbias, 4.0f);
    EXPECT_EQ(gConfig.vertexBuffers, 1);
    EXPECT_EQ(gConfig.vertexExtensions, 0);
    EXPECT_EQ(gConfig.useDisplayLists, 1);
    EXPECT_EQ(gConfig.shadows, 0);
    EXPECT_EQ(gConfig.pntesselation, 0) << "SetGeometrie resets what it cannot set";
    EXPECT_FLOAT_EQ(gConfig.animspeed, 30.0f);
    EXPECT_FLOAT_EQ(gConfig.gravity, 1.5f);
    // Restores the defaults, because gConfig is global and later tests read it.
    SetConfigDefaults(&gConfig);
}

} // namespace
} // namespace varneth
