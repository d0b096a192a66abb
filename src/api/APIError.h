#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace quorvane {

// The one failure that the REST client raises itself. Thrown by value inside coroutine chains;
// transport failures (UrlLoadingError) and reader failures (DecodingError) are passed on as they
// come instead. It carries no user-visible text: callers map the kind to their own texts.
//
//   try { co_await api.applyToJob(jobId, resumeId); }
//   catch (const APIError& error) {
//       if (error.kind() == APIError::Kind::alreadyApplied) note = error.detail();
//   }
class APIError : public std::exception {
public:
    enum class Kind {
        alreadyApplied,   // apply answered 409 with "code" "job_already_applied"
        notAuthenticated, // the session had no ID token for the request
        sessionExpired,   // the shared request met 401 twice; the user was signed out
        networkError,     // the shared request's reply was not an HTTP reply
        requestFailed,    // a status the call does not accept, or a reply of the wrong shape
    };

    // Implicit, so that `throw APIError(APIError::Kind::requestFailed)` and comparisons with a
    // kind read naturally.
    APIError(Kind kind) noexcept : m_kind(kind) {}

    static APIError alreadyApplied(std::optional<QString> detail)
    {
        APIError error(Kind::alreadyApplied);
        error.m_detail = std::move(detail);
        return error;
    }

    Kind kind() const noexcept { return m_kind; }
    // alreadyApplied only: the reply's "detail" text when it gave one.
    const std::optional<QString>& detail() const noexcept { return m_detail; }

    // The case name ("sessionExpired"), for log lines; the detail is never part of it.
    static const char* kindName(Kind kind) noexcept;
    QString name() const { return QString::fromLatin1(kindName(m_kind)); }
    const char* what() const noexcept override { return kindName(m_kind); }

    bool operator==(const APIError& other) const
    {
        return m_kind == other.m_kind && m_detail == other.m_detail;
    }

private:
    Kind m_kind;
    std::optional<QString> m_detail;
};

inline const char* APIError::kindName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::alreadyApplied:
        return "alreadyApplied";
    case Kind::notAuthenticated:
        return "notAuthenticated";
    case Kind::sessionExpired:
        return "sessionExpired";
    case Kind::networkError:
        return "networkError";
    case Kind::requestFailed:
        return "requestFailed";
    }
    return "requestFailed";
}

} // namespace quorvane
