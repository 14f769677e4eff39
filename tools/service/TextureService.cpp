#include "service/TextureService.hpp"

#include <algorithm>
#include <cctype>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace tbtools {

namespace {

using tbtools::RecordedRequest;
using tbtools::ServerReply;

// Keys of states are upper-cased here and at lookup, so "5c1a…" and "5C1A…" reach the same entry.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "POST /projects?x=1 HTTP/1.1" -> "POST", "/projects"
std::pair<std::string, std::string> MethodAndPath(const std::string& requestLine)
{
    // The path runs from after the first space to the next space or '?': for "POST /projects?x=1
    // HTTP/1.1", space=4 and end=14, so the result is substr(5, 9) = "/projects".
    const auto space = requestLine.find(' ');
    const auto end = requestLine.find_first_of(" ?", space + 1);
    return {requestLine.substr(0, space), requestLine.substr(space + 1, end - space - 1)};
}

ServerReply Json(int status, std::string body)
{
    ServerReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "application/json"}};
    reply.body = std::move(body);
    return reply;
}

}  // namespace

// Members are built in declaration order, with server last, so the maps and mutex exist before the
// callback can call Answer.
TextureService::TextureService(const tbtools::CertKeyPair& cert, std::string credential)
    : authorization("Basic " + credential),
      projectId("7E57D0C5-0000-4000-8000-000000000001"),
      server(std::make_unique<tbtools::TlsServer>(cert, [this](const RecordedRequest& r) { return Answer(r); }))
{
}

// The server is destroyed before the maps and mutex that Answer reads.
TextureService::~TextureService() { server.reset(); }

unsigned short TextureService::port() const { return server->port(); }
std::string TextureService::connectTo(const std::string& host) const { return server->connectTo(host); }

void TextureService::ServePackage(const std::string& path, std::string bytes)
{
    std::lock_guard<std::mutex> guard(mutex);
    packages[path] = std::move(bytes);
}

void TextureService::ServePage(const std::string& path, PageHandler handler)
{
    std::lock_guard<std::mutex> guard(mutex);
    pages[path] = std::move(handler);
}

void TextureService::SetTextureState(const std::string& id, const TextureState& state)
{
    std::lock_guard<std::mutex> guard(mutex);
    states[Upper(id)] = state;
}

void TextureService::SetProjectId(const std::string& id)
{
    std::lock_guard<std::mutex> guard(mutex);
    projectId = id;
}

void TextureService::OverrideReply(const std::string& path, std::optional<ServerReply> reply)
{
    std::lock_guard<std::mutex> guard(mutex);
    // An override stays in force for every later request to that path until it is cleared with an
    // empty value.
    if (reply) overrides[path] = *reply;
    else overrides.erase(path);
}

std::vector<RecordedRequest> TextureService::requests() const { return server->requests(); }

std::vector<RecordedRequest> TextureService::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> out;
    // The path is compared without its query, as Answer routes it.
    for (auto& r : server->requests())
        if (MethodAndPath(r.requestLine).second == path) out.push_back(r);
    return out;
}

ServerReply TextureService::Answer(const RecordedRequest& request)
{
    const auto [method, path] = MethodAndPath(request.requestLine);
    std::unique_lock<std::mutex> guard(mutex);
    if (method == "GET") {
        if (auto page = pages.find(path); page != pages.end()) {
            // The handler is copied so that unlocking is sound even if ServePage replaces the
            // entry meanwhile; unlocking lets the handler call setters that take the same mutex.
            const PageHandler handler = page->second;
            guard.unlock();
            return handler(request);
        }
        auto it = packages.find(path);
        if (it == packages.end()) return Json(404, R"({"message":"Not Found"})");
        ServerReply reply;
        reply.headers = {{"Content-Type", "application/zip"}};
        reply.body = it->second;
        return reply;
    }
    // Any other method or path gets 404 before the credential check, so those requests never see
    // 401.
    if (method != "POST" || (path != kUpdatesPath && path != kProjectsPath)) return Json(404, R"({"message":"Not Found"})");
    const auto auth = request.values("Authorization");
    // Exactly one Authorization header is accepted; two copies, even if both are right, give 401.
    if (auth.size() != 1 || auth.front() != authorization) {
        ServerReply reply = Json(401, R"({"message":"Unauthorized"})");
        reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"textures\"");
        return reply;
    }
    // Overrides apply only after the credential check, so they never skip the 401.
    if (auto it = overrides.find(path); it != overrides.end()) return it->second;
    return path == kUpdatesPath ? AnswerUpdates(request) : AnswerProject(request);
}

ServerReply TextureService::AnswerUpdates(const RecordedRequest& request)
{
    rapidjson::Document ids;
    ids.Parse(request.body.c_str(), request.body.size());
    if (ids.HasParseError() || !ids.IsArray()) return Json(400, R"({"message":"expected an array of texture ids"})");
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> out(text);
    out.StartArray();
    for (const auto& id : ids.GetArray()) {
        // A non-string element rejects the whole request, and the items already written are
        // dropped.
        if (!id.IsString()) return Json(400, R"({"message":"expected an array of texture ids"})");
        // An unknown id is echoed as sent: ["abc"] answers [{"Id":"abc","State":"Valid"}].
        TextureState state{"Valid", std::nullopt};
        if (auto it = states.find(Upper(id.GetString())); it != states.end()) state = it->second;
        out.StartObject();
        out.Key("Id");
        out.String(id.GetString());
        if (state.state) { out.Key("State"); out.String(state.state->c_str()); }
        if (state.validUntil) { out.Key("ValidUntil"); out.String(state.validUntil->c_str()); }
        out.EndObject();
    }
    out.EndArray();
    return Json(200, text.GetString());
}

ServerReply TextureService::AnswerProject(const RecordedRequest& request)
{
    rapidjson::Document report;
    report.Parse(request.body.c_str(), request.body.size());
    // Only the shape is checked; the texture entries themselves are not read.
    if (report.HasParseError() || !report.IsObject() || !report.HasMember("Textures") || !report["Textures"].IsArray())
        return Json(400, R"({"message":"expected a project report"})");
    return Json(201, R"({"ProjectId":")" + projectId + R"("})");
}

}  // namespace tbtools
