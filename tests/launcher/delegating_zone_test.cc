// The delegating default zone, registered in the test's own process (each test starts with the zone
// list of a new process): where it ends up in the zone list, what each of its operations does, and
// how the registration ends the process when the zone list is not as expected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc/malloc.h>
#include <signal.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "clean_platform_test.h"
#include "crash_reporter/crash_reports.h"
#include "delegating_default_zone.h"
#include "launcher_test_support.h"
#include "standin/faults.h"

namespace ondrel::testing {
namespace {

// The name the registered delegating zone carries. It is expected at the head of the zone list,
// and the abort tests use it as an already-registered name.
constexpr char kDelegatingZoneName[] = "DelegatingDefaultZoneForPartitionAlloc";

using DelegatingZoneTest = CleanPlatformTest;

// Lists the zones of this task in the allocator's own order. A null memory reader means the
// addresses are read directly as zone pointers in this process.
std::vector<malloc_zone_t*> Zones() {
  vm_address_t* addresses = nullptr;
  unsigned count = 0;
  EXPECT_EQ(malloc_get_all_zones(mach_task_self(), nullptr, &addresses, &count), KERN_SUCCESS);
  std::vector<malloc_zone_t*> zones;
  for (unsigned i = 0; i < count; ++i)
    zones.push_back(reinterpret_cast<malloc_zone_t*>(addresses[i]));
  return zones;
}

// A zone with no name is listed as "", so unnamed zones can still be compared as strings.
std::vector<std::string> ZoneNames() {
  std::vector<std::string> names;
  for (malloc_zone_t* zone : Zones())
    names.emplace_back(zone->zone_name != nullptr ? zone->zone_name : "");
  return names;
}

// Makes `zone` the only zone of the list, so the registration saves it as the default zone.
void MakeOnlyZone(malloc_zone_t* zone) {
  // The assertion shows that the clean list held only the default zone, so `zone` becomes the
  // first and only entry that the registration then saves.
  malloc_zone_unregister(malloc_default_zone());
  ASSERT_TRUE(Zones().empty());
  malloc_zone_register(zone);
}

// A zone that records every call made to it and answers with recognisable values.
struct Call {
  std::string operation;
  malloc_zone_t* zone;
  std::vector<uintptr_t> arguments;
  bool operator==(const Call&) const = default;
};

// A global, because the zone's entries are captureless lambdas turned into function pointers and
// cannot carry state of their own.
std::vector<Call> calls;

// Fake addresses that are never dereferenced, one per n, so a returned value shows which recording
// function answered.
void* Sentinel(uintptr_t n) { return reinterpret_cast<void*>(0x5000 + n); }
uintptr_t Bits(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

void Record(const char* operation, malloc_zone_t* zone, std::vector<uintptr_t> arguments) {
  calls.push_back({operation, zone, std::move(arguments)});
}

// Only good_size is set, so every other introspection entry of the recording zone is null.
malloc_introspection_t RecordingIntrospection() {
  malloc_introspection_t introspection{};
  introspection.good_size = [](malloc_zone_t* zone, size_t size) -> size_t {
    Record("good_size", zone, {size});
    return 4096;
  };
  return introspection;
}

// Kept at namespace scope so the `introspect` pointer stored in each recording zone stays valid
// for as long as that zone is registered.
malloc_introspection_t recording_introspection = RecordingIntrospection();

// The answers (999 from size, 77 from pressure_relief) differ from the delegating zone's own 0, so
// a forwarded call would show in the result as well as in `calls`.
malloc_zone_t RecordingZone(unsigned version, bool with_try_free_default) {
  malloc_zone_t zone{};
  zone.zone_name = "RecordingZone";
  zone.version = version;
  zone.introspect = &recording_introspection;
  zone.size = [](malloc_zone_t* z, const void* p) -> size_t {
    Record("size", z, {Bits(p)});
    return 999;
  };
  zone.malloc = [](malloc_zone_t* z, size_t size) {
    Record("malloc", z, {size});
    return Sentinel(1);
  };
  zone.calloc = [](malloc_zone_t* z, size_t count, size_t size) {
    Record("calloc", z, {count, size});
    return Sentinel(2);
  };
  zone.valloc = [](malloc_zone_t* z, size_t size) {
    Record("valloc", z, {size});
    return Sentinel(3);
  };
  zone.free = [](malloc_zone_t* z, void* p) { Record("free", z, {Bits(p)}); };
  zone.realloc = [](malloc_zone_t* z, void* p, size_t size) {
    Record("realloc", z, {Bits(p), size});
    return Sentinel(4);
  };
  zone.batch_malloc = [](malloc_zone_t* z, size_t size, void** results, unsigned n) -> unsigned {
    Record("batch_malloc", z, {size, Bits(results), n});
    return 2;
  };
  zone.batch_free = [](malloc_zone_t* z, void** blocks, unsigned n) {
    Record("batch_free", z, {Bits(blocks), n});
  };
  zone.memalign = [](malloc_zone_t* z, size_t alignment, size_t size) {
    Record("memalign", z, {alignment, size});
    return Sentinel(5);
  };
  zone.free_definite_size = [](malloc_zone_t* z, void* p, size_t size) {
    Record("free_definite_size", z, {Bits(p), size});
  };
  zone.pressure_relief = [](malloc_zone_t* z, size_t goal) -> size_t {
    Record("pressure_relief", z, {goal});
    return 77;
  };
  // The zone starts zero-initialised, so try_free_default stays null unless it is asked for.
  if (with_try_free_default) {
    zone.try_free_default = [](malloc_zone_t* z, void* p) {
      Record("try_free_default", z, {Bits(p)});
    };
  }
  return zone;
}

// The default zone is taken before registration. Afterwards the same pointer sits second in the
// list, and malloc_default_zone() returns the new first zone.
TEST_F(DelegatingZoneTest, RegistrationPutsItFirstBeforeTheDefaultAndPurgeableZones) {
  malloc_zone_t* default_zone = malloc_default_zone();

  RegisterDelegatingDefaultZone();

  EXPECT_THAT(ZoneNames(), ::testing::ElementsAre(kDelegatingZoneName, "DefaultMallocZone",
                                                  "DefaultPurgeableMallocZone"));
  std::vector<malloc_zone_t*> zones = Zones();
  EXPECT_EQ(zones[1], default_zone);
  EXPECT_EQ(zones[2], malloc_default_purgeable_zone());
  EXPECT_EQ(malloc_default_zone(), zones[0]);
}

// The delegating zone's fixed answers: version 13, no destroy or claimed_address, and a size of 0
// for any pointer and 0 bytes freed by pressure relief.
TEST_F(DelegatingZoneTest, ZoneAndIntrospectionTables) {
  RegisterDelegatingDefaultZone();
  malloc_zone_t* zone = Zones()[0];

  EXPECT_EQ(zone->reserved1, nullptr);
  EXPECT_EQ(zone->reserved2, nullptr);
  EXPECT_STREQ(zone->zone_name, kDelegatingZoneName);
  EXPECT_EQ(zone->version, 13u);
  EXPECT_EQ(zone->destroy, nullptr);
  EXPECT_EQ(zone->claimed_address, nullptr);
  int local = 0;
  EXPECT_EQ(zone->size(zone, &local), 0u);
  EXPECT_EQ(zone->pressure_relief(zone, 1 << 20), 0u);

  malloc_introspection_t* introspect = zone->introspect;
  ASSERT_NE(introspect, nullptr);
  // A static flag, because the recorder must be a captureless function pointer. It stays false
  // when the enumerator reports no ranges.
  static bool recorded = false;
  auto recorder = [](task_t, void*, unsigned, vm_range_t*, unsigned) { recorded = true; };
  EXPECT_EQ(introspect->enumerator(mach_task_self(), nullptr, MALLOC_PTR_IN_USE_RANGE_TYPE,
                                   Bits(zone), nullptr, recorder),
            KERN_SUCCESS);
  EXPECT_FALSE(recorded);
  EXPECT_EQ(introspect->check(zone), 1u);
  EXPECT_EQ(introspect->zone_locked(zone), 0u);
  EXPECT_EQ(introspect->enable_discharge_checking(zone), 0u);
  // The statistics are prefilled with 7 to 10 so that, when they come back unchanged, the
  // statistics entry is shown to write nothing.
  malloc_statistics_t stats{7, 8, 9, 10};
  introspect->statistics(zone, &stats);
  EXPECT_EQ(stats.blocks_in_use, 7u);
  EXPECT_EQ(stats.size_in_use, 8u);
  EXPECT_EQ(stats.max_size_in_use, 9u);
  EXPECT_EQ(stats.size_allocated, 10u);
  // The operations that do nothing can be called.
  introspect->print(zone, 1);
  introspect->log(zone, &local);
  introspect->force_lock(zone);
  introspect->force_unlock(zone);
  introspect->disable_discharge_checking(zone);
  introspect->discharge(zone, &local);
  introspect->reinit_lock(zone);
  // Entries the delegating zone does not offer are null, and its zone_type is 0.
  EXPECT_EQ(introspect->enumerate_discharged_pointers, nullptr);
  EXPECT_EQ(introspect->print_task, nullptr);
  EXPECT_EQ(introspect->task_statistics, nullptr);
  EXPECT_EQ(introspect->zone_type, 0u);
}

// Static, because the zone list keeps this pointer after the test body ends. MakeOnlyZone makes it
// the zone the registration saves.
TEST_F(DelegatingZoneTest, OperationsForwardToTheSavedZoneWithItsArguments) {
  static malloc_zone_t saved = RecordingZone(13, true);
  MakeOnlyZone(&saved);
  RegisterDelegatingDefaultZone();
  malloc_zone_t* zone = Zones()[0];
  // The registration adds a zone of its own rather than handing back the saved one.
  ASSERT_NE(zone, &saved);
  void* results[4];
  void* blocks[2] = {Sentinel(8), Sentinel(9)};

  // Each call is a captureless lambda, so the caller's arrays come in as parameters. `expected`
  // holds 0 where those arrays' addresses belong.
  struct Case {
    uintptr_t (*call)(malloc_zone_t* zone, void** results, void** blocks);
    uintptr_t result;
    Call expected;
  };
  const Case cases[] = {
      {[](malloc_zone_t* z, void**, void**) { return Bits(z->malloc(z, 24)); },
       Bits(Sentinel(1)),
       {"malloc", &saved, {24}}},
      {[](malloc_zone_t* z, void**, void**) { return Bits(z->calloc(z, 3, 40)); },
       Bits(Sentinel(2)),
       {"calloc", &saved, {3, 40}}},
      {[](malloc_zone_t* z, void**, void**) { return Bits(z->valloc(z, 5000)); },
       Bits(Sentinel(3)),
       {"valloc", &saved, {5000}}},
      {[](malloc_zone_t* z, void**, void**) {
         z->free(z, Sentinel(6));
         return uintptr_t{0};
       },
       0,
       {"free", &saved, {Bits(Sentinel(6))}}},
      {[](malloc_zone_t* z, void**, void**) { return Bits(z->realloc(z, Sentinel(6), 99)); },
       Bits(Sentinel(4)),
       {"realloc", &saved, {Bits(Sentinel(6)), 99}}},
      {[](malloc_zone_t* z, void** r, void**) { return uintptr_t{z->batch_malloc(z, 32, r, 4)}; },
       2,
       {"batch_malloc", &saved, {32, 0, 4}}},
      {[](malloc_zone_t* z, void**, void** b) {
         z->batch_free(z, b, 2);
         return uintptr_t{0};
       },
       0,
       {"batch_free", &saved, {0, 2}}},
      {[](malloc_zone_t* z, void**, void**) { return Bits(z->memalign(z, 256, 1000)); },
       Bits(Sentinel(5)),
       {"memalign", &saved, {256, 1000}}},
      {[](malloc_zone_t* z, void**, void**) {
         z->free_definite_size(z, Sentinel(7), 48);
         return uintptr_t{0};
       },
       0,
       {"free_definite_size", &saved, {Bits(Sentinel(7)), 48}}},
      {[](malloc_zone_t* z, void**, void**) {
         z->try_free_default(z, Sentinel(7));
         return uintptr_t{0};
       },
       0,
       {"try_free_default", &saved, {Bits(Sentinel(7))}}},
      {[](malloc_zone_t* z, void**, void**) {
         return uintptr_t{z->introspect->good_size(z, 1000)};
       },
       4096,
       {"good_size", &saved, {1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.operation);
    calls.clear();
    // A copy of the case, so the placeholders can be patched with this run's array addresses
    // without changing the table.
    Case expected = c;
    // The array arguments are the caller's own arrays, passed on as they are.
    if (c.expected.operation == "batch_malloc") expected.expected.arguments[1] = Bits(results);
    if (c.expected.operation == "batch_free") expected.expected.arguments[0] = Bits(blocks);
    // Each operation gives back the saved zone's answer and reaches it exactly once, with the
    // saved zone, not the delegating one, as its zone argument.
    EXPECT_EQ(c.call(zone, results, blocks), c.result);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], expected.expected);
  }
  // Neither `size` nor `pressure_relief` asks the saved zone.
  calls.clear();
  // The saved zone would answer 999 and 77; 0 here with no recorded call shows that these two are
  // answered locally.
  EXPECT_EQ(zone->size(zone, Sentinel(1)), 0u);
  EXPECT_EQ(zone->pressure_relief(zone, 100), 0u);
  EXPECT_TRUE(calls.empty());
}

// The saved zone's version, whether it has try_free_default, and whether the delegating zone is
// then expected to offer it.
struct TryFreeDefaultCase {
  unsigned saved_version;
  bool saved_has_it;
  bool offered;
};

// Lets gtest print a parameter as, for example, "version 13 with try_free_default" instead of raw
// bytes.
void PrintTo(const TryFreeDefaultCase& c, std::ostream* out) {
  *out << "version " << c.saved_version << (c.saved_has_it ? " with" : " without")
       << " try_free_default";
}

// For example, {13, true, ...} gives "Version13WithTryFreeDefault", and each instantiated case has
// a distinct name.
std::string TryFreeDefaultName(const ::testing::TestParamInfo<TryFreeDefaultCase>& info) {
  return "Version" + std::to_string(info.param.saved_version) +
         (info.param.saved_has_it ? "WithTryFreeDefault" : "WithoutTryFreeDefault");
}

class TryFreeDefaultTest : public CleanPlatformTest,
                           public ::testing::WithParamInterface<TryFreeDefaultCase> {};

TEST_P(TryFreeDefaultTest, OfferedOnlyWhenTheSavedZoneHasIt) {
  // Static, because the zone list keeps the pointer; it is reassigned for each parameter before
  // being registered.
  static malloc_zone_t saved;
  saved = RecordingZone(GetParam().saved_version, GetParam().saved_has_it);
  MakeOnlyZone(&saved);

  RegisterDelegatingDefaultZone();

  malloc_zone_t* zone = Zones()[0];
  // The delegating zone reports version 13 whatever the saved version is, including 12 and 14.
  EXPECT_EQ(zone->version, 13u);
  EXPECT_EQ(zone->try_free_default != nullptr, GetParam().offered);
}

// The entry is offered only when the saved zone is version 13 or newer and has it. For example,
// version 12 with it and version 13 without it are not offered.
INSTANTIATE_TEST_SUITE_P(SavedZones, TryFreeDefaultTest,
                         ::testing::Values(TryFreeDefaultCase{12, true, false},
                                           TryFreeDefaultCase{13, false, false},
                                           TryFreeDefaultCase{13, true, true},
                                           TryFreeDefaultCase{14, true, true}),
                         TryFreeDefaultName);

// A block of the default zone is the saved zone's, and releasing it through the default zone
// reaches the saved zone: a block this large goes back to the system at once, which the saved
// zone's statistics show.
TEST_F(DelegatingZoneTest, BlockFromTheDefaultZoneBelongsToTheSavedZone) {
  // No MakeOnlyZone here, so the saved zone is the platform's real default zone, second in the
  // list. kSize is 96 << 20, that is 96 MiB.
  RegisterDelegatingDefaultZone();
  std::vector<malloc_zone_t*> zones = Zones();
  malloc_zone_t* delegating = zones[0];
  malloc_zone_t* saved = zones[1];
  constexpr size_t kSize = size_t{96} << 20;

  void* block = malloc_default_zone()->malloc(malloc_default_zone(), kSize);
  ASSERT_NE(block, nullptr);
  // The delegating zone claims no block, while the saved zone reports at least the requested size,
  // so the block came from the saved zone.
  EXPECT_EQ(delegating->size(delegating, block), 0u);
  EXPECT_GE(saved->size(saved, block), kSize);
  malloc_statistics_t during{};
  saved->introspect->statistics(saved, &during);

  malloc_default_zone()->free(malloc_default_zone(), block);
  malloc_statistics_t after{};
  saved->introspect->statistics(saved, &after);
  // After the free, the saved zone's size_allocated has fallen by at least kSize, which shows the
  // free went through to the saved zone.
  EXPECT_LE(after.size_allocated + kSize, during.size_allocated);
}

// The ways the registration ends the process, each in a child of the test: the abort and the crash
// report's reason, and nothing on standard error.
class RegistrationAbortTest : public CleanPlatformTest {
 protected:
  // Runs in a child. If the registration returns, std::exit(0) fails the SIGABRT expectation. The
  // parent then expects exactly one report with this reason.
  void ExpectAbortsWith(void (*arrange)(), const std::string& reason) {
    EXPECT_EXIT(
        {
          arrange();
          RegisterDelegatingDefaultZone();
          std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), ::testing::IsEmpty());
    std::vector<crash_reporter::CrashReport> reports =
        crash_reporter::ReadCrashReports(home_.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].reason, reason);
  }

  // The child exits 0 only if the delegating zone ended up first. The empty pattern accepts any
  // standard error, and no crash report may be written.
  void ExpectRegisters(void (*arrange)()) {
    EXPECT_EXIT(
        {
          arrange();
          RegisterDelegatingDefaultZone();
          std::exit(Zones()[0]->zone_name == std::string(kDelegatingZoneName) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(crash_reporter::ReadCrashReports(home_.path()).empty());
  }

  // The directory whose path both helpers read crash reports from.
  ScopedHome home_;
};

// `arrange` performs the first registration itself, so the call inside the child is the second.
TEST_F(RegistrationAbortTest, SecondRegistration) {
  ExpectAbortsWith(RegisterDelegatingDefaultZone,
                   "The delegating default zone has unexpectedly already been registered.");
}

// Templated on the name, so each name gets its own function with its own static zone, usable as a
// plain void (*)().
template <const char* kName>
void RegisterZoneNamed() {
  static malloc_zone_t zone{};
  zone.zone_name = kName;
  zone.version = 13;
  malloc_zone_register(&zone);
}

// Near misses of the two names the registration looks for: longer, shorter, a prefix, empty, and
// the delegating name with an extra character or cut short.
constexpr char kPartitionAlloc[] = "PartitionAlloc";
constexpr char kLongerName[] = "PartitionAllocZone";
constexpr char kShorterName[] = "PartitionAllo";
constexpr char kPart[] = "Partition";
constexpr char kEmpty[] = "";
constexpr char kDelegatingPlus[] = "DelegatingDefaultZoneForPartitionAlloc2";
constexpr char kDelegatingShort[] = "DelegatingDefaultZone";

// zone_name stays null, which the registration must tolerate.
void RegisterUnnamedZone() {
  static malloc_zone_t zone{};
  malloc_zone_register(&zone);
}

TEST_F(RegistrationAbortTest, ZoneNamedExactlyPartitionAlloc) {
  ExpectAbortsWith(RegisterZoneNamed<kPartitionAlloc>,
                   "The PartitionAlloc default zone has unexpectedly already been registered.");
}

TEST_F(RegistrationAbortTest, ZoneNamedExactlyLikeTheDelegatingZone) {
  ExpectAbortsWith(RegisterZoneNamed<kDelegatingZoneName>,
                   "The delegating default zone has unexpectedly already been registered.");
}

// Each resembling name, and a null name, still lets the registration succeed, so only an exact
// match of the whole name aborts. Each one runs in its own child.
TEST_F(RegistrationAbortTest, NamesThatOnlyResembleDoNotMatch) {
  for (void (*arrange)() :
       {RegisterZoneNamed<kLongerName>, RegisterZoneNamed<kShorterName>, RegisterZoneNamed<kPart>,
        RegisterZoneNamed<kEmpty>, RegisterZoneNamed<kDelegatingPlus>,
        RegisterZoneNamed<kDelegatingShort>, RegisterUnnamedZone}) {
    ExpectRegisters(arrange);
  }
}

// Zone list failures, made to happen by failure injection. The enumerations are counted from the
// registration's start: 1 reads the saved zone, 2 and 3 look for the two names, 4 checks the
// result.
struct ZoneListFault {
  // A fault specification, the enumeration number after "@", optionally followed by "=empty" or
  // "=null", which standin::ArmFaults arms.
  const char* faults;
  const char* reason;  // null: the registration succeeds
};

// Prints only the fault specification, which identifies the case.
void PrintTo(const ZoneListFault& f, std::ostream* out) { *out << f.faults; }

// "malloc_get_all_zones@1=empty" -> "malloc_get_all_zones_1_empty".
std::string ZoneListFaultName(const ::testing::TestParamInfo<ZoneListFault>& info) {
  // Every character that is not a letter or digit becomes '_', so the specification forms a valid
  // test name.
  std::string name = info.param.faults;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class ZoneListFaultTest : public RegistrationAbortTest,
                          public ::testing::WithParamInterface<ZoneListFault> {};

TEST_P(ZoneListFaultTest, EndsWithItsReason) {
  // Static, because the lambda must be captureless to convert to void (*)(); it is set before the
  // lambda runs in the child.
  static const char* faults;
  faults = GetParam().faults;
  auto arrange = [] { ASSERT_TRUE(standin::ArmFaults(faults)); };
  // A null reason means this fault is expected to leave the registration succeeding.
  if (GetParam().reason == nullptr) {
    ExpectRegisters(arrange);
  } else {
    ExpectAbortsWith(arrange, GetParam().reason);
  }
}

// Any failing enumeration aborts, as does an empty list at 1 or 4 and a null list that claims
// entries. An empty list at 2 or 3 only means neither name is found, so registration proceeds.
INSTANTIATE_TEST_SUITE_P(
    Faults, ZoneListFaultTest,
    ::testing::Values(
        ZoneListFault{"malloc_get_all_zones@1", "Cannot enumerate malloc zones."},
        ZoneListFault{"malloc_get_all_zones@2", "Cannot enumerate malloc zones."},
        ZoneListFault{"malloc_get_all_zones@3", "Cannot enumerate malloc zones."},
        ZoneListFault{"malloc_get_all_zones@4", "Cannot enumerate malloc zones."},
        // A list with no entries where the first entry is read.
        ZoneListFault{"malloc_get_all_zones@1=empty", "Cannot enumerate malloc zones."},
        ZoneListFault{"malloc_get_all_zones@4=empty", "Cannot enumerate malloc zones."},
        // A null list that claims entries, in any enumeration.
        ZoneListFault{"malloc_get_all_zones@1=null", "Cannot enumerate malloc zones."},
        ZoneListFault{"malloc_get_all_zones@3=null", "Cannot enumerate malloc zones."},
        // An empty list where names are looked for matches nothing.
        ZoneListFault{"malloc_get_all_zones@2=empty", nullptr},
        ZoneListFault{"malloc_get_all_zones@3=empty", nullptr},
        // The delegating zone's own registration is lost.
        ZoneListFault{"malloc_zone_register@1",
                      "Failed to install the delegating zone as default."}),
    ZoneListFaultName);

}  // namespace
}  // namespace ondrel::testing
