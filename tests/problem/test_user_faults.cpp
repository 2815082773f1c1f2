// Faults a new user met through the public interface: huge coefficient
// swings on a problem without start values, size queries of the name
// getters, control characters in the first names of a problem, the
// parameter-name buffer after an unknown number, NULL output pointers of
// the deserializer, and sense letters, column types, objective senses and
// basis statuses that no file could carry, and the messages of missing and
// damaged compressed model files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelmo/zelmo.h"

namespace {

// Drives the public C interface as a caller would and checks both the returned code and the state
// each call leaves behind. SetUp gives every fixture test its own environment and an empty
// problem, and one_by_one fills that problem with a tiny LP where a test needs something to
// change, write out or try to spoil. The tests on refused input compare counts, letters or buffers
// after the failing call, so an error code alone does not pass them. The serializer test needs no
// environment and therefore stands outside the fixture.
class UserFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // Starting from -1 means a call that never writes the status cannot pass for a success.
        int status = -1;
        env_ = ZLMopenZELMO(&status);
        ASSERT_EQ(status, 0);
        lp_ = ZLMcreateprob(env_, &status, "faults");
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        // The problem goes first, because freeing it still needs the open environment.
        ZLMfreeprob(env_, &lp_);
        ZLMcloseZELMO(&env_);
    }
    // One row x + ... with one column and the coefficient 1.
    void one_by_one() {
        // The LP is min x subject to x <= 1, 0 <= x <= 10. Calling this again on the same problem
        // replaces its content, which the loop over invalid letters relies on when it expects one
        // row and one column each time. A failed ASSERT leaves only this helper, not the calling
        // test.
        const double obj[] = {1.0}, rhs[] = {1.0}, lb[] = {0.0}, ub[] = {10.0}, val[] = {1.0};
        const int beg[] = {0}, cnt[] = {1}, ind[] = {0};
        ASSERT_EQ(ZLMcopylp(env_, lp_, 1, 1, ZLM_MIN, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr), 0);
    }

    ZLMENVptr env_ = nullptr;
    ZLMLPptr lp_ = nullptr;
};

TEST_F(UserFaults, HugeCoefficientSwingWithoutStartValuesChangesOnlyTheMatrix) {
    ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, ZLM_DATACHECK_WARN), 0);
    one_by_one();
    // (1e308 - (-1e308)) times a zero start value is a NaN.
    EXPECT_EQ(ZLMchgcoef(env_, lp_, 0, 0, -1e308), 0);
    // The change is 2e308, above the largest double of about 1.8e308, so the difference overflows
    // to infinity before any product is formed.
    EXPECT_EQ(ZLMchgcoef(env_, lp_, 0, 0, 1e308), 0);
    double v = 0.0;
    ASSERT_EQ(ZLMgetcoef(env_, lp_, 0, 0, &v), 0);
    EXPECT_EQ(v, 1e308);
    const int rows[] = {0}, cols[] = {0};
    const double lo[] = {-1e308}, hi[] = {1e308};
    // The list form gets the same swing twice: the coefficient stands at 1e308 here, so writing lo
    // moves it by -2e308 and writing hi moves it back.
    EXPECT_EQ(ZLMchgcoeflist(env_, lp_, 1, rows, cols, lo), 0);
    EXPECT_EQ(ZLMchgcoeflist(env_, lp_, 1, rows, cols, hi), 0);
    ASSERT_EQ(ZLMgetcoef(env_, lp_, 0, 0, &v), 0);
    EXPECT_EQ(v, 1e308);
}

TEST_F(UserFaults, NameSizeQueryClearsTheCallersPointers) {
    char x[] = "x", y[] = "y";
    char* names[] = {x, y};
    ASSERT_EQ(ZLMnewcols(env_, lp_, 2, nullptr, nullptr, nullptr, nullptr, names), 0);
    char stale = 0;
    // Both pointers start out non-null, so finding nullptr later proves that the query wrote them.
    char* out[2] = {&stale, &stale};
    int surplus = 0;
    // With no store and zero space the call can only report the shortfall, which comes back as a
    // negative surplus.
    EXPECT_EQ(ZLMgetcolname(env_, lp_, out, nullptr, 0, &surplus, 0, 1), ZLMERR_NEGATIVE_SURPLUS);
    EXPECT_LT(surplus, 0);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    // The space the query asked for is enough for the real call.
    std::string store(static_cast<std::size_t>(-surplus), '?');
    // The space argument is evaluated before the call overwrites surplus, so using the variable
    // for both is fine.
    ASSERT_EQ(ZLMgetcolname(env_, lp_, out, store.data(), -surplus, &surplus, 0, 1), 0);
    EXPECT_STREQ(out[0], "x");
    EXPECT_STREQ(out[1], "y");
}

TEST_F(UserFaults, ControlCharactersInTheFirstNamesAreRefused) {
    using add = int (*)(ZLMENVptr, ZLMLPptr, char**);
    // Lambdas without captures convert to plain function pointers, which lets four calls with
    // different argument lists share one loop. Each adds a single row or column with defaults for
    // everything but the name.
    const add paths[] = {
        [](ZLMENVptr e, ZLMLPptr lp, char** n) { return ZLMnewrows(e, lp, 1, nullptr, nullptr, nullptr, n); },
        [](ZLMENVptr e, ZLMLPptr lp, char** n) {
            return ZLMnewcols(e, lp, 1, nullptr, nullptr, nullptr, nullptr, n);
        },
        [](ZLMENVptr e, ZLMLPptr lp, char** n) {
            const int beg[] = {0};
            return ZLMaddrows(e, lp, 0, 1, 0, nullptr, nullptr, beg, nullptr, nullptr, nullptr, n);
        },
        [](ZLMENVptr e, ZLMLPptr lp, char** n) {
            const int beg[] = {0};
            return ZLMaddcols(e, lp, 1, 0, nullptr, beg, nullptr, nullptr, nullptr, nullptr, n);
        },
    };
    for (const char* bad : {"a\tb", "a\nb"}) {
        for (const add& path : paths) {
            int status = -1;
            // A new problem for each of the 2 x 4 combinations makes the bad name the first one
            // that problem ever receives.
            ZLMLPptr lp = ZLMcreateprob(env_, &status, "fresh");
            ASSERT_EQ(status, 0);
            char* names[] = {const_cast<char*>(bad)};
            // The index printed on failure works only because path is a reference into the array;
            // a copy would have an unrelated address.
            EXPECT_EQ(path(env_, lp, names), ZLMERR_CNTRL_IN_NAME) << int(&path - paths);
            // Counts are not negative, so a sum of 0 shows that neither a row nor a column was
            // added.
            EXPECT_EQ(ZLMgetnumrows(env_, lp) + ZLMgetnumcols(env_, lp), 0) << int(&path - paths);
            ZLMfreeprob(env_, &lp);
        }
    }
}

// Whatever the data check says, a letter or number outside its set never
// enters the problem: the call fails with the argument's code and the
// problem keeps what it had (an LP file would otherwise hold "c1: a ? 1").
TEST_F(UserFaults, InvalidLettersAndSensesNeverEnterTheProblem) {
    struct Case {
        const char* what;
        int code;
        int (*call)(ZLMENVptr, ZLMLPptr);
    };
    const Case cases[] = {
        {"chgsense X", ZLMERR_BAD_SENSE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             // Index 0 is valid because one_by_one runs before every case, which leaves the letter
             // as the reason for the refusal.
             const int ind[] = {0};
             return ZLMchgsense(e, lp, 1, ind, "X");
         }},
        {"newrows Z", ZLMERR_BAD_SENSE,
         [](ZLMENVptr e, ZLMLPptr lp) { return ZLMnewrows(e, lp, 1, nullptr, "Z", nullptr, nullptr); }},
        {"addrows X", ZLMERR_BAD_SENSE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int beg[] = {0}, ind[] = {0};
             const double rhs[] = {1.0}, val[] = {1.0};
             return ZLMaddrows(e, lp, 0, 1, 1, rhs, "X", beg, ind, val, nullptr, nullptr);
         }},
        {"copylp sense", ZLMERR_BAD_SENSE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const double obj[] = {1.0}, rhs[] = {1.0}, lb[] = {0.0}, ub[] = {1.0}, val[] = {1.0};
             const int beg[] = {0}, cnt[] = {1}, ind[] = {0};
             return ZLMcopylp(e, lp, 1, 1, ZLM_MIN, obj, rhs, "?", beg, cnt, ind, val, lb, ub, nullptr);
         }},
        {"copylp objsense 5", ZLMERR_BAD_ARGUMENT,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const double obj[] = {1.0}, rhs[] = {1.0}, lb[] = {0.0}, ub[] = {1.0}, val[] = {1.0};
             const int beg[] = {0}, cnt[] = {1}, ind[] = {0};
             return ZLMcopylp(e, lp, 1, 1, 5, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr);
         }},
        {"chgobjsen 5", ZLMERR_BAD_ARGUMENT, [](ZLMENVptr e, ZLMLPptr lp) { return ZLMchgobjsen(e, lp, 5); }},
        {"chgobjsen 0", ZLMERR_BAD_ARGUMENT, [](ZLMENVptr e, ZLMLPptr lp) { return ZLMchgobjsen(e, lp, 0); }},
        {"chgctype Z", ZLMERR_BAD_CTYPE,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int ind[] = {0};
             return ZLMchgctype(e, lp, 1, ind, "Z");
         }},
        {"copyctype X", ZLMERR_BAD_CTYPE, [](ZLMENVptr e, ZLMLPptr lp) { return ZLMcopyctype(e, lp, "X"); }},
        {"newcols ctype X", ZLMERR_BAD_CTYPE,
         [](ZLMENVptr e, ZLMLPptr lp) { return ZLMnewcols(e, lp, 1, nullptr, nullptr, nullptr, "X", nullptr); }},
        {"copybase 7", ZLMERR_BAD_STATUS,
         [](ZLMENVptr e, ZLMLPptr lp) {
             const int cstat[] = {7}, rstat[] = {ZLM_BASIC};
             return ZLMcopybase(e, lp, cstat, rstat);
         }},
        {"copypartialbase -1", ZLMERR_BAD_STATUS,
         [](ZLMENVptr e, ZLMLPptr lp) {
             // The first index list is empty, so the bad status reaches the call through the
             // second one.
             const int ind[] = {0}, stat[] = {-1};
             return ZLMcopypartialbase(e, lp, 0, nullptr, nullptr, 1, ind, stat);
         }},
    };
    // The 12 cases run once for each setting, 24 calls in all, and must give the same codes both
    // times.
    for (int check : {ZLM_DATACHECK_OFF, ZLM_DATACHECK_WARN}) {
        ASSERT_EQ(ZLMsetintparam(env_, ZLM_PARAM_DATACHECK, check), 0);
        for (const Case& c : cases) {
            // Rebuilding the LP for each case keeps one case's damage from showing up as a failure
            // of the next.
            one_by_one();
            EXPECT_EQ(c.call(env_, lp_), c.code) << c.what << " check " << check;
            char sense = 0;
            EXPECT_EQ(ZLMgetsense(env_, lp_, &sense, 0, 0), 0);
            EXPECT_EQ(sense, 'L') << c.what;
            EXPECT_EQ(ZLMgetobjsen(env_, lp_), ZLM_MIN) << c.what;
            EXPECT_EQ(ZLMgetnumrows(env_, lp_), 1) << c.what;
            EXPECT_EQ(ZLMgetnumcols(env_, lp_), 1) << c.what;
            // A refused column type must not turn the LP into a mixed integer problem either.
            EXPECT_EQ(ZLMgetprobtype(env_, lp_), ZLMPROB_LP) << c.what;
        }
    }
}

// A damaged gzip or bzip2 model names the cause with the I/O error's code;
// a missing compressed model gives one message, about the name given.
TEST_F(UserFaults, DamagedOrMissingCompressedModelsGetOneClearMessage) {
    std::string errors;
    ZLMCHANNELptr results, warning, error, log;
    ASSERT_EQ(ZLMgetchannels(env_, &results, &warning, &error, &log), 0);
    // The handler appends each piece of text to the string passed as its handle, so errors has to
    // be cleared before every call whose messages are checked.
    ASSERT_EQ(ZLMaddfuncdest(env_, error, &errors,
                             [](void* h, const char* text) { static_cast<std::string*>(h)->append(text); }),
              0);
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string folder = std::string(tmp != nullptr ? tmp : "/tmp/") + "zlm_faults_XXXXXX";
    // mkdtemp replaces the six trailing X in place, hence the writable data().
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    one_by_one();
    for (const char* name : {"/model.mps.gz", "/model.mps.bz2"}) {
        const std::string path = folder + name;
        // The second pass writes the same problem after a failed read, so that failure must leave
        // the problem fit to be written.
        ASSERT_EQ(ZLMwriteprob(env_, lp_, path.c_str(), nullptr), 0);
        // Keep the first half of the compressed bytes.
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string bytes(4096, '\0');
        // At most 4096 bytes are read, and the string then shrinks to the number that arrived;
        // half of that count is written back below.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size() / 2, f);
        std::fclose(f);
        errors.clear();
        EXPECT_EQ(ZLMreadcopyprob(env_, lp_, path.c_str(), nullptr), ZLMERR_FILE_IO) << name;
        EXPECT_NE(errors.find("'" + path + "': corrupt or truncated compressed file."), std::string::npos) << errors;
        EXPECT_NE(errors.find("Error  1426"), std::string::npos) << errors;
        std::remove(path.c_str());
    }
    errors.clear();
    const std::string gone = folder + "/gone.mps.gz";
    EXPECT_EQ(ZLMreadcopyprob(env_, lp_, gone.c_str(), nullptr), ZLMERR_FAIL_OPEN_READ);
    // Comparing the whole text, not searching in it, is what proves that there is just one
    // message.
    EXPECT_EQ(errors, "ZELMO Error  1423: Could not open file '" + gone + "' for reading.\n");
    // rmdir removes only an empty directory, which is why the loop deletes each model itself.
    rmdir(folder.c_str());
}

TEST_F(UserFaults, UnknownParameterNumberEmptiesTheNameBuffer) {
    char buf[ZLMMESSAGEBUFSIZE];
    // The buffer must hold some text beforehand, or an untouched buffer could look like an emptied
    // one.
    std::strcpy(buf, "stale");
    EXPECT_EQ(ZLMgetparamname(env_, 999999, buf), ZLMERR_BAD_PARAM_NUM);
    EXPECT_STREQ(buf, "");
}

TEST(SerializerNullOutputs, CreatorsAnswerNullPointer) {
    using deser_create = int (*)(ZLMDESERIALIZERptr*, ZLMLONG, const void*);
    for (deser_create f : {deser_create{ZLMdeserializercreate}, deser_create{ZLMSdeserializercreate},
                           deser_create{ZLMLdeserializercreate}}) {
        const char byte = 1;
        // Length and data are valid here, so the null output pointer is the only thing wrong; the
        // next call reverses the roles.
        EXPECT_EQ(f(nullptr, 1, &byte), ZLMERR_NULL_POINTER);
        ZLMDESERIALIZERptr d = nullptr;
        EXPECT_EQ(f(&d, 4, nullptr), ZLMERR_NULL_POINTER);
        EXPECT_EQ(d, nullptr);
    }
    EXPECT_EQ(ZLMserializercreate(nullptr), ZLMERR_NULL_POINTER);
    // These two queries return a length, so a null handle gives 0 and not an error code.
    EXPECT_EQ(ZLMserializerlength(nullptr), 0);
    EXPECT_EQ(ZLMdeserializerleft(nullptr), 0);
}

}  // namespace
