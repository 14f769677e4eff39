// The local texture service for tests, tools and `make run`: one HTTPS server on 127.0.0.1 (a
// tbtools::TlsServer) that serves texture packages, the update service and the project-data
// service as the add-on meets them, checks the HTTP Basic credential of the two services (401
// without it), and keeps every request for inspection. Thread-safe: the server answers on its
// own thread while the test changes the service's state.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tls/Certificates.hpp"
#include "tls/TlsServer.hpp"

namespace tbtools {

class TextureService {
public:
    // The paths of the two services, as the default settings name them.
    static constexpr const char* kUpdatesPath = "/textures/updates";
    static constexpr const char* kProjectsPath = "/projects";

    // One texture's answer from the update service; unset members are left out of the item.
    struct TextureState {
        std::optional<std::string> state;       // "Valid", "Removed", "ToUpdate", ...
        std::optional<std::string> validUntil;  // ISO-8601 text, e.g. "2031-05-01T00:00:00Z"
    };

    // Serves with `cert`; the services accept "Authorization: Basic <credential>" only.
    TextureService(const tbtools::CertKeyPair& cert, std::string credential);
    ~TextureService();
    TextureService(const TextureService&) = delete;
    TextureService& operator=(const TextureService&) = delete;

    unsigned short port() const;
    // "HOST:443:127.0.0.1:<port>", the KORVELIN_CONNECT_TO entry that sends HOST:443 here.
    std::string connectTo(const std::string& host) const;

    // GET <path> answers these bytes as application/zip.
    void ServePackage(const std::string& path, std::string bytes);
    // GET <path> (the query aside) is answered by `handler`, on the server's thread and outside
    // the service's lock, so that the handler may use the service: a page that acts on its visit.
    using PageHandler = std::function<tbtools::ServerReply(const tbtools::RecordedRequest&)>;
    void ServePage(const std::string& path, PageHandler handler);

    // The update service answers one item per requested id (repeats included) in request
    // order: the state set for that id (GUID text, any case), or for an unknown id "Valid"
    // with no time. A state with an empty TextureState is answered as an item with "Id" alone.
    void SetTextureState(const std::string& id, const TextureState& state);
    // The project-data service answers 201 {"ProjectId": id}.
    void SetProjectId(const std::string& id);

    // Replaces the next answers of one service (path) with the given reply, whatever the
    // request; no value goes back to the normal service.
    void OverrideReply(const std::string& path, std::optional<tbtools::ServerReply> reply);

    // Every request so far, and those to one path, in order of arrival.
    std::vector<tbtools::RecordedRequest> requests() const;
    std::vector<tbtools::RecordedRequest> requestsTo(const std::string& path) const;

private:
    tbtools::ServerReply Answer(const tbtools::RecordedRequest& request);
    tbtools::ServerReply AnswerUpdates(const tbtools::RecordedRequest& request);
    tbtools::ServerReply AnswerProject(const tbtools::RecordedRequest& request);

    const std::string authorization;
    mutable std::mutex mutex;
    std::map<std::string, std::string> packages;
    std::map<std::string, PageHandler> pages;
    std::map<std::string, TextureState> states;  // by upper-case GUID text
    std::string projectId;
    std::map<std::string, tbtools::ServerReply> overrides;
    std::unique_ptr<tbtools::TlsServer> server;  // last: stopped first
};

}  // namespace tbtools
