// The web view's page of older recordings: one day's calls, read from the
// metadata files beside the recordings, newest first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembrix {

// {"day":"2026-12-24","recordings":[{"path":...,"system":...,"start_time":...,
// "call_length":...,"talkgroup":...,"talkgroup_tag":...,"talkgroup_description":...,
// "emergency":...,"freq":...,"sources":[radio IDs]}],"more":false}; "more" when
// the day held more than maxCalls. day: "YYYY-MM-DD"; folder: TRACKRECORD's.
std::string recordingListJson(const std::string& folder, std::string_view day, std::size_t maxCalls = 2000);

}  // namespace zembrix
