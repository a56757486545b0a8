#pragma once

#include "fs/fileservices.h"

#include <QString>

#include <optional>
#include <system_error>

namespace kestrim {

/// The system's reason for `ec`, in Japanese where the program knows the
/// error, otherwise the system's own wording.
QString reasonText(const std::error_code& ec);

/// A failure report: what was being done, on which path, and why; for copies
/// also how many files of how many were copied before it stopped.
struct FailureReport {
    QString operation;
    Path path;
    std::error_code error;
    std::optional<std::size_t> copied;
    std::optional<std::size_t> total;

    QString text() const;
};

} // namespace kestrim
