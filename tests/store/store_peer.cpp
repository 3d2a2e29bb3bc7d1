// store_peer FOLDER SEED OPS LOG: one program working on the database in
// FOLDER while others do too (the tests of two programs on one database
// start it). Runs the seeded workload of tests/support/peer_workload.h and
// writes the log of every change the store said it made to LOG. Exit code
// 0 when every change succeeded and every read agreed; 1 otherwise, with the
// reason on stderr.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/peer_workload.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: store_peer FOLDER SEED OPS LOG\n");
    return 2;
  }
  WideString folder = Utf8ToWide(argv[1]);
  if (folder.empty() || folder.back() != kPathSep) folder.push_back(kPathSep);
  uint64_t seed = strtoull(argv[2], nullptr, 10);
  int ops = atoi(argv[3]);
  g_StoreHost.bWriteRegistry = false;
  g_StoreHost.bShowProgress = false;
  RandomSeed(seed);
  NoteDatabase db;
  std::string log, failure;
  if (!OpenDatabase(&db, folder.c_str(), false))
    failure = "could not open the database";
  else
    failure = RunPeerWorkload(&db, seed, ops, &log);
  CloseDatabase(&db);
  FILE *f = fopen(argv[4], "wb");
  if (!f || fwrite(log.data(), 1, log.size(), f) != log.size() || fclose(f) != 0) {
    fprintf(stderr, "store_peer: cannot write %s\n", argv[4]);
    return 1;
  }
  if (!failure.empty()) {
    fprintf(stderr, "store_peer %s: %s\n", argv[2], failure.c_str());
    return 1;
  }
  return 0;
}
