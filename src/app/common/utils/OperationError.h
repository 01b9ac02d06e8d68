#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace qf {

// Why an operation of this device failed (sharing, sending, trusting, a setting), so that the
// window can say it in its own language; the exception's text is the detail for the log.
enum class OperationErrorType {
    other,
    sharingUnavailable,   // the sharing service did not start
    downloadsUnavailable, // the download service did not start
    storage,              // a file or store of this device could not be written or read
    damagedData,          // data stored on this device does not read back
    deviceGone,           // the device is no longer on the network
    fileMissing,          // a file to send no longer exists
    emptyFile,            // a file to send is empty
    nothingToSend,
};

class OperationError : public std::runtime_error {
public:
    OperationError(OperationErrorType type, const QString &detail)
        : std::runtime_error(detail.toStdString()), type_(type) {}
    OperationErrorType type() const { return type_; }

private:
    OperationErrorType type_;
};

// The type of a caught failure: its own for an OperationError, storage for a refusal of a
// platform service (a store, the file system), damagedData for stored data that does not parse.
OperationErrorType operationErrorType(const std::exception_ptr &failure);

} // namespace qf
