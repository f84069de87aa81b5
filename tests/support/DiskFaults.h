// A disk that fails under the work, through the file layer's seam
// (os::TFileFaults): from the nth operation of the kinds it watches on, every
// one fails with the chosen errno, as a disk that has filled up (ENOSPC) or a
// device that stopped taking writes (EIO). Only files under `folder` count
// when one is given, so a test's own files elsewhere are left alone.
//
// The usual loop runs a routine with n = 1, 2, ... until it completes
// without meeting the fault (Failed() false), checking after every failure
// what the routine left behind; then the disk is "freed" (the scope ends)
// and later work must be stored.
//
// QUV_DISK_FAULTS_SABOTAGE checks the loops themselves: "off" leaves the seam
// uninstalled, "never" installs it but fails nothing, "ignored" has it
// report each point failed (Failed()) while the operation goes through, as
// a seam whose answer the file layer ignored. Every loop must then fail,
// since it asserts that it tried failure points and that the routine itself
// met the disk's error at them (scripts/check-fault-loops.sh runs them so).
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>

#include "OSFile.h"

class TDiskFault final : public os::TFileFaults {
public:
    using Kinds = std::initializer_list<os::FileOperation>;
    static constexpr Kinds AllKinds = {os::FileOperation::Write, os::FileOperation::Extend,
                                       os::FileOperation::Truncate, os::FileOperation::Flush};

    explicit TDiskFault(std::int64_t n, int error = ENOSPC, std::string folder = {}, Kinds kinds = AllKinds)
        : n_(n), error_(error), folder_(std::move(folder)), kinds_(kinds) {
        const std::string sabotage = Sabotage();
        installed_ = sabotage != "off";
        neverFails_ = sabotage == "never";
        ignored_ = sabotage == "ignored";
        if (installed_) previous_ = os::SetFileFaults(this);
    }
    ~TDiskFault() override {
        if (installed_) os::SetFileFaults(previous_);
    }
    TDiskFault(const TDiskFault&) = delete;
    TDiskFault& operator=(const TDiskFault&) = delete;

    int Before(os::FileOperation operation, const std::string& fileName, std::int64_t, std::int64_t) override {
        if (kinds_.count(operation) == 0) return 0;
        if (!folder_.empty() && fileName.compare(0, folder_.size(), folder_) != 0) return 0;
        if (++seen_ < n_ || neverFails_) return 0;
        if (!failed_.exchange(true)) firstFailed_ = operation;
        return ignored_ ? 0 : error_;
    }
    // The first operation that failed.
    os::FileOperation FirstFailed() const { return firstFailed_; }

    // The watched operations so far, the failed ones among them.
    std::int64_t Seen() const { return seen_; }
    // Whether any operation failed: false when the work completed before the nth.
    bool Failed() const { return failed_; }

    // The loops' own check, from QUV_DISK_FAULTS_SABOTAGE: "", "off", "never" or "ignored".
    static std::string Sabotage() {
        const char* value = std::getenv("QUV_DISK_FAULTS_SABOTAGE");
        return value ? std::string(value) : std::string();
    }

private:
    std::int64_t n_;
    int error_;
    std::string folder_;
    std::set<os::FileOperation> kinds_;
    os::FileOperation firstFailed_ = os::FileOperation::Write;
    std::atomic<std::int64_t> seen_{0};
    std::atomic<bool> failed_{false};
    os::TFileFaults* previous_ = nullptr;
    bool installed_ = true;
    bool neverFails_ = false;
    bool ignored_ = false;
};
