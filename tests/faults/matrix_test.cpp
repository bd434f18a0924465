// The fault matrix: each of the sixteen operations (Delay/Echo with its
// in-memory pass, its file pass and its pre-delay variant), on a small mono
// and a small stereo document with a small I/O buffer, run once with each
// kind of fault at every point where it can strike, n = 1, 2, ... until a run
// completes without meeting it. After every run:
//   - a success has exactly the samples of the fault-free run;
//   - a failure leaves the document as it was, or Undo brings back the
//     original exactly (undo refused and an abandoned snapshot: as it was);
//   - every message is one that the design gives for the failure;
//   - no global block, file handle or temporary selector is left, the
//     progress calls were in order, the record's host bytes are intact, and
//     the work directory holds only the working data and undo snapshots.
// QW_MATRIX_REPORT=FILE writes the outcome of every cell as a Markdown table
// (docs/reliability.md); run the whole program at once for it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/plugin_host.h"
#include "matrix.h"
#include "tests/support/param_dialog.h"
#include "qwlkrn/faults.h"
#include "qwlkrn/workdir.h"
#include "qwlusr/progress_display.h"
#include "win16/faults.h"

namespace {

using faultmatrix::Cell;
using faultmatrix::Kind;
using faultmatrix::Outcome;
using faultmatrix::Report;
using qw::testhooks::HostFault;

constexpr LONG kFrames = 3000;
constexpr WORD kIoBuffer = 256;
constexpr uint64_t kMaxPoints = 5000;  // a guard: no operation meets a fault this often

struct OpCase {
    const char* label;  // the table's row
    const char* op;     // the command-line word
    qwtest::Sets sets;  // the dialog's fields, as --set gives them
    bool stereoOnly = false;
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.label; }

// The operations, each dialog operation with a representative setting that
// changes every sample it touches.
const std::vector<OpCase>& Cases() {
    static const std::vector<OpCase> cases = {
        {"volume", "volume", {{"Scale factor", "150"}}},
        {"insert-silence", "insert-silence", {{"Length", "0.02"}}},
        {"dc-offset", "dc-offset", {{"DC Offset", "1000"}}},
        {"delay-echo (in memory)", "delay-echo",
         {{"Pre-delay/echo", "off"}, {"Multiple delays/echoes", "on"}, {"Delay time", "0.001"}, {"Decay time", "0.01"}}},
        {"delay-echo (file pass)", "delay-echo",
         {{"Pre-delay/echo", "off"}, {"Multiple delays/echoes", "on"}, {"Delay time", "0.01"}, {"Decay time", "0.05"}}},
        {"delay-echo (pre-delay)", "delay-echo",
         {{"Pre-delay/echo", "on"}, {"Multiple delays/echoes", "on"}, {"Delay time", "0.01"}, {"Decay time", "0.05"}}},
        {"distortion", "distortion", {}},
        {"normalize", "normalize", {}},
        {"invert-flip", "invert-flip", {}},
        {"mute", "mute", {}},
        {"reverse", "reverse", {}},
        {"smooth", "smooth", {}},
        {"fade-in", "fade-in", {}},
        {"fade-out", "fade-out", {}},
        {"pan-left-to-right", "pan-left-to-right", {}, true},
        {"pan-right-to-left", "pan-right-to-left", {}, true},
        {"swap-channels", "swap-channels", {}, true},
        {"dither-to-8-bit", "dither-to-8-bit", {}},
    };
    return cases;
}

// Samples well inside the range, so that Normalize has something to scale.
std::vector<int16_t> Samples(WORD channels) {
    std::mt19937 rng(1234u + channels);
    std::uniform_int_distribution<int> d(-20000, 20000);
    std::vector<int16_t> v((size_t)kFrames * channels);
    for (auto& s : v) s = (int16_t)d(rng);
    return v;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const kLowMemory = "There is not enough memory to complete this operation.";
const char* const kNoDiskSpace = "You don't have enough temporary disk space to complete the operation.";
const char* const kEchoTransferFailed =
    "A read or write of a work file failed. The selected data may be only partly processed.";
const char* const kReverseTransferFailed =
    "A read or write of the working data file failed. The selection may be only partly reversed.";

// The short name of a message the design gives for a failure; empty for one
// it does not give.
std::string Label(const std::string& m) {
    if (m == kLowMemory) return "low-memory";
    if (m == kNoDiskSpace) return "no-disk-space";
    if (StartsWith(m, "An error occurred trying to create the temporary file ")) return "cannot-create";
    if (m == kEchoTransferFailed || m == kReverseTransferFailed) return "partly-processed";
    if (StartsWith(m, "the working data file ")) return "host-io-error";
    if (StartsWith(m, "undo data could not be saved")) return "undo-not-saved";
    if (StartsWith(m, "out of memory in the host service ")) return "host-out-of-memory";
    if (StartsWith(m, "a read or write of the working data file failed during ") ||
        StartsWith(m, "a host service failed during "))
        return "host-detects";
    return {};
}

class FaultMatrix : public qwtest::ParamTest, public ::testing::WithParamInterface<OpCase> {
protected:
    void TearDown() override {
        Disarm();
        ParamTest::TearDown();
    }

    static void Disarm() {
        DisarmWin16Faults();
        qw::testhooks::DisarmHostFaults();
        qw::testhooks::SetWorkDirCap(0);
        qw::ArmStopAtUpdate(0);
        qw::ClearStopRequest();
    }

    std::unique_ptr<qw::Document> Fresh(WORD channels) {
        qw::HostOptions opt;
        opt.cbIoBuffer = kIoBuffer;
        auto doc = qwtest::MakeDoc(channels, original_, opt);
        if (doc) {
            doc->Select(0, kFrames - 1, channels == 2 ? 2 : 0);
            doc->SetCursor(0);
        }
        return doc;
    }

    SHORT RunOp(qw::Document& doc) {
        messages.clear();
        return RunDialog(GetParam().op, doc, GetParam().sets);
    }

    void Arm(Kind k, uint64_t n, qw::Document& doc) {
        const DWORD d = (DWORD)n;
        switch (k) {
            case Kind::Alloc: ArmWin16Fault(FAULT_GLOBALALLOC, d); break;
            case Kind::OpenFile: ArmWin16Fault(FAULT_OPENFILE, d); break;
            case Kind::Read: ArmWin16Fault(FAULT_LREAD, d); break;
            case Kind::ReadShort: ArmWin16Fault(FAULT_LREAD_SHORT, d); break;
            case Kind::Write: ArmWin16Fault(FAULT_LWRITE, d); break;
            case Kind::WriteShort: ArmWin16Fault(FAULT_LWRITE_SHORT, d); break;
            case Kind::HostRead: qw::testhooks::ArmHostFault(HostFault::Read, n); break;
            case Kind::HostWrite: qw::testhooks::ArmHostFault(HostFault::Write, n); break;
            case Kind::HostOpen: qw::testhooks::ArmHostFault(HostFault::Open, n); break;
            case Kind::HostFull: qw::testhooks::ArmHostFault(HostFault::Full, n); break;
            case Kind::HostAlloc: qw::testhooks::ArmHostFault(HostFault::Alloc, n); break;
            case Kind::Cap: qw::testhooks::SetWorkDirCap(n); break;
            case Kind::Stop: qw::ArmStopAtUpdate(d); break;
            case Kind::UndoRefused: doc.SetUndoPolicy(qw::UndoPolicy::Refuse); break;
            case Kind::SnapshotContinue:
                doc.SetUndoErrorPolicy(qw::UndoErrorPolicy::Continue);
                doc.FailNextSnapshot();
                break;
            case Kind::SnapshotAbandon:
                doc.SetUndoErrorPolicy(qw::UndoErrorPolicy::Abandon);
                doc.FailNextSnapshot();
                break;
            case Kind::Count: break;
        }
    }

    // Whether the fault armed at point n was met (kinds without points: yes).
    static bool Reached(Kind k, uint64_t n) {
        switch (k) {
            case Kind::Alloc: return Win16FaultCalls(FAULT_GLOBALALLOC) >= n;
            case Kind::OpenFile: return Win16FaultCalls(FAULT_OPENFILE) >= n;
            case Kind::Read: return Win16FaultCalls(FAULT_LREAD) >= n;
            case Kind::ReadShort: return Win16FaultCalls(FAULT_LREAD_SHORT) >= n;
            case Kind::Write: return Win16FaultCalls(FAULT_LWRITE) >= n;
            case Kind::WriteShort: return Win16FaultCalls(FAULT_LWRITE_SHORT) >= n;
            case Kind::HostRead: return qw::testhooks::HostFaultCalls(HostFault::Read) >= n;
            case Kind::HostWrite: return qw::testhooks::HostFaultCalls(HostFault::Write) >= n;
            case Kind::HostOpen: return qw::testhooks::HostFaultCalls(HostFault::Open) >= n;
            case Kind::HostFull: return qw::testhooks::HostFaultCalls(HostFault::Full) >= n;
            case Kind::HostAlloc: return qw::testhooks::HostFaultCalls(HostFault::Alloc) >= n;
            case Kind::Stop: return qw::StopArmedUpdates() >= n;
            default: return true;
        }
    }

    // Files in the work directory other than the working data and the undo
    // snapshots.
    static std::vector<std::string> StrayFiles(qw::Document& doc) {
        std::vector<std::string> stray;
        for (const auto& e : std::filesystem::directory_iterator(doc.WorkDirPath())) {
            const std::string name = e.path().filename().string();
            const bool snapshot = StartsWith(name, "undo-") && e.path().extension() == ".dat";
            if (e.path() != doc.WorkFilePath() && !snapshot && name != qw::kWorkDirOwnerFile) stray.push_back(name);
        }
        return stray;
    }

    bool Is(qw::Document& doc, const std::vector<int16_t>& samples) {
        return doc.ReadFrames(0, (LONG)doc.Length()) == samples;
    }

    // Undo, when there is a step, brings back the original exactly: its
    // samples, length, sample width, selection and cursor.
    bool UndoRestores(qw::Document& doc) {
        if (!doc.CanUndo()) return false;
        std::string error;
        if (!doc.Undo(error)) {
            ADD_FAILURE() << "undo failed: " << error;
            return false;
        }
        const SOUNDDOC& r = doc.Rec();
        EXPECT_EQ(+r.wBitsPerSample, 16);
        EXPECT_EQ(+r.lSelStart, 0);
        EXPECT_EQ(+r.lSelEnd, kFrames - 1);
        EXPECT_EQ(+r.lCursor, 0);
        return doc.Length() == kFrames && Is(doc, original_);
    }

    // One run with the fault k armed at point n. False when the fault was not
    // met (the run must then be the fault-free one).
    bool RunWith(WORD channels, Kind k, uint64_t n, Cell& cell) {
        SCOPED_TRACE(testing::Message() << GetParam().label << ", " << channels << " ch, " << faultmatrix::KindName(k)
                                        << " at " << n);
        auto doc = Fresh(channels);
        if (!doc) return false;
        const WIN16COUNTS before0 = GetWin16Counts();
        const DWORD protocol0 = qw::ProgressProtocolErrors();
        Arm(k, n, *doc);
        const SHORT result = RunOp(*doc);
        const bool reached = Reached(k, n);
        Disarm();
        ++Report::Get().totalRuns;

        const WIN16COUNTS now = GetWin16Counts();
        EXPECT_EQ(now.cGlobalBlocks, before0.cGlobalBlocks);
        EXPECT_EQ(now.cOpenFiles, before0.cOpenFiles);
        EXPECT_EQ(now.cTempSelectors, before0.cTempSelectors);
        EXPECT_EQ(qw::ProgressProtocolErrors(), protocol0);
        EXPECT_TRUE(doc->HostBytesIntact());
        EXPECT_EQ(StrayFiles(*doc), std::vector<std::string>{});

        const bool failed = result < 0 || !outcome.error.empty();
        if (!reached) {
            EXPECT_FALSE(failed) << "a run that did not meet its fault failed: " << result << " " << outcome.error;
            EXPECT_TRUE(messages.empty()) << messages.front();
            EXPECT_EQ(doc->Length(), expectedLength_);
            EXPECT_TRUE(Is(*doc, expected_)) << "a run that did not meet its fault differs from the fault-free one";
            return false;
        }

        std::set<std::string> labels;
        for (const std::string& m : messages) {
            std::string l = Label(m);
            EXPECT_FALSE(l.empty()) << "a message the design does not give: " << m;
            labels.insert(l.empty() ? m : l);
        }
        if (!outcome.error.empty()) labels.insert("dialog: " + outcome.error);

        Outcome o;
        const bool same = doc->Length() == kFrames && Is(*doc, original_);
        if (!failed) {
            const bool exact = doc->Length() == expectedLength_ && Is(*doc, expected_);
            if (k == Kind::Stop && !exact) {
                // The design keeps what was done before the stop; Undo must
                // bring back the original.
                o = same ? Outcome::StopClean : Outcome::Partial;
                if (!same) {
                    EXPECT_TRUE(UndoRestores(*doc)) << "a stop's partial result that Undo does not take back";
                }
            } else {
                EXPECT_TRUE(exact) << "a success over data that differs from the fault-free run (result " << result
                                   << ")";
                o = Outcome::Exact;
                if (doc->CanUndo()) {
                    EXPECT_TRUE(UndoRestores(*doc));
                }
            }
        } else {
            if (k == Kind::UndoRefused || k == Kind::SnapshotAbandon) {
                // The handler gives up before touching the data; the
                // Delay/Echo engine answers -2 for it.
                EXPECT_TRUE(same) << "an operation abandoned for want of undo changed the document";
                EXPECT_EQ(result, std::string(GetParam().op) == "delay-echo" ? -2 : -1);
            }
            if (result == qw::kRunTransferFailed) {
                o = Outcome::Detected;
                EXPECT_TRUE(labels.count("host-detects"));
            } else {
                o = k == Kind::Stop ? Outcome::StopClean : Outcome::Unchanged;
            }
            if (!same) {
                if (o == Outcome::Unchanged || o == Outcome::StopClean) o = Outcome::Restored;
                EXPECT_TRUE(UndoRestores(*doc)) << "a failure (result " << result
                                                << ") that changed the document and that Undo does not take back";
            }
        }
        std::string key = std::string(faultmatrix::OutcomeCode(o)) + "(" + std::to_string(result) + ")";
        if (labels.empty()) key += " silent";
        for (const std::string& l : labels) key += " " + l;
        ++cell.outcomes[key];
        ++cell.runs;
        return true;
    }

    void RunKind(WORD channels, Kind k, const std::string& row) {
        Cell& cell = Report::Get().At(row, k);
        switch (k) {
            case Kind::Cap: {
                const uint64_t w = (uint64_t)kFrames * channels * 2;
                for (uint64_t cap : {w, w + w / 4, w + w / 2, 2 * w - 2, 2 * w + w / 4, 3 * w}) RunWith(channels, k, cap, cell);
                return;
            }
            case Kind::UndoRefused:
            case Kind::SnapshotContinue:
            case Kind::SnapshotAbandon: RunWith(channels, k, 0, cell); return;
            default: break;
        }
        for (uint64_t n = 1; n <= kMaxPoints; ++n) {
            if (!RunWith(channels, k, n, cell)) {
                if (n == 1) cell.notReached = true;
                return;
            }
            if (HasFatalFailure()) return;
        }
        ADD_FAILURE() << "the fault still strikes after " << kMaxPoints << " points";
    }

    void RunMatrix(WORD channels) {
        const OpCase& c = GetParam();
        const std::string row = std::string(c.label) + (channels == 1 ? ", mono" : ", stereo");
        original_ = Samples(channels);
        // The fault-free run.
        auto doc = Fresh(channels);
        ASSERT_TRUE(doc);
        const DWORD transfers0 = GetFailedTransfers();
        ASSERT_GE(RunOp(*doc), 0) << outcome.error;
        ASSERT_TRUE(outcome.error.empty()) << outcome.error;
        ASSERT_TRUE(messages.empty()) << messages.front();
        ASSERT_EQ(GetFailedTransfers(), transfers0);
        expectedLength_ = doc->Length();
        expected_ = doc->ReadFrames(0, (LONG)expectedLength_);
        ASSERT_NE(expected_, original_) << "the operation's setting changes nothing";
        ASSERT_TRUE(UndoRestores(*doc));
        for (int k = 0; k < (int)Kind::Count; ++k) {
            RunKind(channels, (Kind)k, row);
            if (HasFailure()) return;
        }
    }

    std::vector<int16_t> original_, expected_;
    int64_t expectedLength_ = 0;
};

TEST_P(FaultMatrix, Mono) {
    if (GetParam().stereoOnly) GTEST_SKIP() << "a stereo operation";
    RunMatrix(1);
}

TEST_P(FaultMatrix, Stereo) { RunMatrix(2); }

std::string TestName(const testing::TestParamInfo<OpCase>& info) {
    std::string s;
    for (const char* p = info.param.label; *p; ++p)
        if (std::isalnum((unsigned char)*p)) s += *p;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultMatrix, testing::ValuesIn(Cases()), TestName);

// ---------------------------------------------------------------------------
// The report.

std::string CellText(const Cell& c) {
    if (c.notReached) return "not reached";
    if (c.runs == 0) return "";
    std::string s;
    for (const auto& [key, count] : c.outcomes) s += (s.empty() ? "" : "; ") + key + " \u00d7" + std::to_string(count);
    return s;
}

// Three tables, one for each kind of fault: the platform's (the plug-in's
// own calls), the host's files and disk, and the user's answers.
class ReportWriter : public testing::Environment {
public:
    void TearDown() override {
        const char* path = std::getenv("QW_MATRIX_REPORT");
        if (!path || !*path) return;
        const Report& r = Report::Get();
        std::ofstream out(path);
        const std::pair<Kind, Kind> groups[] = {{Kind::Alloc, Kind::WriteShort},
                                                {Kind::HostRead, Kind::Cap},
                                                {Kind::Stop, Kind::SnapshotAbandon}};
        for (const auto& [first, last] : groups) {
            out << "| operation, document |";
            for (int k = (int)first; k <= (int)last; ++k) out << " " << faultmatrix::KindName((Kind)k) << " |";
            out << "\n|---|";
            for (int k = (int)first; k <= (int)last; ++k) out << "---|";
            out << "\n";
            std::vector<std::string> rows;
            for (const OpCase& c : Cases())
                for (const char* doc : {", mono", ", stereo"})
                    if (r.cells.count(c.label + std::string(doc))) rows.push_back(c.label + std::string(doc));
            for (const std::string& row : rows) {
                out << "| " << row << " |";
                const auto& cells = r.cells.at(row);
                for (int k = (int)first; k <= (int)last; ++k) {
                    auto it = cells.find(k);
                    out << " " << (it == cells.end() ? "" : CellText(it->second)) << " |";
                }
                out << "\n";
            }
            out << "\n";
        }
        out << "Runs with a fault armed: " << r.totalRuns << ".\n";
    }
};

const testing::Environment* const g_report = testing::AddGlobalTestEnvironment(new ReportWriter);

}  // namespace
