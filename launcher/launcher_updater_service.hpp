#pragma once
// Whether the site publishes a launcher version other than this one.
namespace ef {

class SiteHttp;
struct LauncherConfig;

class LauncherUpdaterService {
public:
    LauncherUpdaterService(SiteHttp& http, const LauncherConfig& config);

    // True when the published version, decoded as JSON when the whole body is
    // JSON, is anything but exactly config.version. Any failure is false; it
    // logs nothing.
    bool checkLauncherVersion();

private:
    SiteHttp& http_;
    const LauncherConfig& config_;
};

}  // namespace ef
