#pragma once

#include <string>
#include <string_view>

#include "internal/asr/ConfigFile.h"
#include "internal/asr/JsonFields.h"
#include "internal/core/Strings.h"

// The members that the two DashScope settings records (and the engines'
// copies of them) share: where the service is and how to sign in.
namespace asr {

// Reads enabled, region, workspace_id, api_key, model, base_url, format and
// sample_rate.
template<class Record>
core::Result<> readServiceFields(const json_fields::Json& j, Record& r)
{
    TRY(json_fields::read(j, "enabled", r.enabled));
    TRY(json_fields::read(j, "region", r.region));
    TRY(json_fields::read(j, "workspace_id", r.workspaceID));
    TRY(json_fields::read(j, "api_key", r.apiKey));
    TRY(json_fields::read(j, "model", r.model));
    TRY(json_fields::read(j, "base_url", r.baseURL));
    TRY(json_fields::read(j, "format", r.format));
    TRY(json_fields::read(j, "sample_rate", r.sampleRate));
    return {};
}

// What a save writes of where the service is and how to sign in is never
// the record's (it may hold the web service's values, which live in memory
// only) but what the file already holds: its key and model always, its
// address and workspace while the region stays the file's (a region moved
// away from them gets the new region's defaults at the next load). A file
// without them gets them blank, as before.
template<class Record>
void keepFileServiceFields(Record& r, const FileServiceFields& file, bool sameRegion)
{
    r.apiKey = file.apiKey;
    r.model = file.model;
    r.baseURL = sameRegion ? file.baseURL : std::string();
    r.workspaceID = sameRegion ? file.workspaceID : std::string();
}

// Each member replaced by the given value, trimmed, when that is not blank.
template<class Record>
void updateServiceCredentials(Record& r, std::string_view baseURL, std::string_view apiKey, std::string_view model,
    std::string_view region, std::string_view workspaceID)
{
    auto set = [](std::string& field, std::string_view v) {
        auto t = core::trimSpace(v);
        if (!t.empty())
            field = std::string(t);
    };
    set(r.baseURL, baseURL);
    set(r.apiKey, apiKey);
    set(r.model, model);
    set(r.region, region);
    set(r.workspaceID, workspaceID);
}

// Every member set to the given value, trimmed, blank ones included: the
// engine takes back exactly what it had of its own.
template<class Record>
void setServiceCredentials(Record& r, std::string_view baseURL, std::string_view apiKey, std::string_view model,
    std::string_view region, std::string_view workspaceID)
{
    r.baseURL = std::string(core::trimSpace(baseURL));
    r.apiKey = std::string(core::trimSpace(apiKey));
    r.model = std::string(core::trimSpace(model));
    r.region = std::string(core::trimSpace(region));
    r.workspaceID = std::string(core::trimSpace(workspaceID));
}

} // namespace asr
