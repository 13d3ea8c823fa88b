#include "../support/TemporarySettingsFolder.h"

namespace
{
    // Set up before main, so that the settings file these tests open lives in
    // a temporary folder and the real user's file is never touched.
    const brimvault::test::TemporarySettingsFolder temporaryFolder;
}
