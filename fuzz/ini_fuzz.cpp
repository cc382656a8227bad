// pagemind's settings file: loading whatever a user or an editor left in it,
// reading the settings, and changing and saving it.  Values set and saved
// must read back the same, and lines it does not own must stay.
#include "checker/app/app.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratchPath("pagemind.ini");
    fuzz::writeFile(path, {reinterpret_cast<const char*>(data), size});

    pagemind::CProfile profile;
    if (!profile.Load(path)) fuzz::fail("cannot load " + path);
    pagemind::CSettings settings = pagemind::ReadSettings(profile);
    std::string message;
    std::optional<int> timeOut = pagemind::ValidateTimeOut(settings.timeOut, message);
    if (timeOut && (*timeOut < 0 || *timeOut > 9999)) fuzz::fail("time-out out of range");
    (void)profile.GetInt(pagemind::kSection, "TimeOut", 10);

    settings.result = "/tmp/result.html";
    settings.localAnchor = "/tmp/anchors.html";  // file names are stored absolute
    pagemind::StoreSettings(profile, settings, 25);
    profile.SetString(pagemind::kSection, "Date", "Sun Dec 13 10:00:00 2026");
    profile.SetString("Other", "Key", "value");
    if (!profile.Save()) fuzz::fail("cannot save " + path);

    pagemind::CProfile again;
    if (!again.Load(path)) fuzz::fail("cannot load the saved file");
    pagemind::CSettings reread = pagemind::ReadSettings(again);
    if (reread.result != settings.result || reread.localAnchor != settings.localAnchor ||
        reread.timeOut != "25" || reread.noDate != settings.noDate)
        fuzz::fail("settings read back differently");
    if (again.GetString(pagemind::kSection, "Date", "") != "Sun Dec 13 10:00:00 2026")
        fuzz::fail("Date read back differently");
    if (again.GetString("Other", "Key", "") != "value")
        fuzz::fail("a value of another section read back differently");
    return 0;
}
