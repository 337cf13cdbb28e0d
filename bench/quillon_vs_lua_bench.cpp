// quillon against Lua 5.4: the same programs in both languages, timed in one run.
//
//   count     a counting loop of 10^7 iterations
//   fib       recursive fib(27)
//   list      10^6 list appends, then 10^6 indexed reads (summed, low 10 bits)
//   dict      10^6 dict sets on int keys, then 10^6 gets (summed, low 10 bits)
//   methods   two class instances, 10^6 rounds of method calls reading and writing their fields
//   closures  10^6 calls of a function handed a function value from a list, which it calls twice
//   mandel    an escape-time fractal on a 200 x 200 grid of doubles (up to 64 steps per point)
//   strings   3 * 10^5 short strings built from parts and compared, and a line grown a character
//             at a time
//   words     counting 10^6 words (1000 distinct) in a dict with string keys
//   sort      an in-place quicksort of 2 * 10^5 ints
//   branches  the Collatz steps of every start up to 10^5: a branchy integer loop
//   trees     60 binary trees of depth 12 built and walked recursively (lists as nodes)
//
// and programs in the shapes a game's own scripts take:
//   ktrees    trees as above with class instances made with keyword arguments as nodes
//   exprs     300 expression trees of three classes (keyword arguments), evaluated by overridden
//             methods
//   vecs      a divide-and-conquer sum of 10^6 small vector instances, each sum a new instance
//   tally     2000 rounds of counting 500 words in a fresh dict through get_default, then a walk
//             over its keys
//   bigrams   10^6 word pairs joined into strings and counted; the dict iterated
//   inventory 30000 rounds of adding up quantities by item name and weighing them through a
//             second dict
//   springs   a chain of 64 masses on springs integrated 10^4 steps (doubles in lists)
//   integrate the midpoint rule with 5 * 10^6 steps (doubles in locals)
//   circles   a 400 x 400 grid tested against eight circles through a function of doubles
//   actors    300 instances of three classes updated 3000 times through overridden methods
//   pipeline  map, filter and fold written in the script, handed function values, 1000 times
//   events    10^6 events dispatched to lists of handler functions kept in a dict
//   labels    5000 rounds of 60 labels joined from a kind and a number, counted through
//             get_default in a fresh dict, then a walk over its keys
//   shapes    200 instances of two classes moved and hit-tested in doubles through overridden
//             methods, 3000 times
//   spans     60 ranges split in halves to depth 11, the parts class instances made with keyword
//             arguments, then weighed recursively
//   roots     square roots of 5 * 10^5 doubles by eight Newton steps in a called function
//   nbody     six bodies of doubles held in class instances, pulled together pair by pair, 4 * 10^4
//             steps
//   taks      a recursive function of three arguments (tak), 100 times
//   units     40 instances of a class hierarchy three deep hitting each other through methods that
//             call overridden methods, 2 * 10^4 rounds
//   sorts     4000 insertion sorts of 60 ints through comparison functions handed in as values, and a
//             count through a test function
//   timers    16 timers whose callbacks (function values kept in instances) fire and reschedule them,
//             2 * 10^5 ticks
//
// and programs of the allocation-heavy shapes, written apart from the ones above:
//   forest    40 binary trees of depth 11, instances made with keyword arguments (in another order
//             than the class declares them), checked by a recursive method comparing with null
//   chain     2000 rounds of a linked list of 400 records (six variables, keyword arguments)
//             built from nothing and walked
//   wordfreq  3000 pages of 300 words made of syllables, counted through get_default in a fresh
//             dict; the dict iterated
//   memo      400 tables of lattice paths memoised under keys joined from the coordinates
//   pairs     10^6 short-lived pairs answered by a function and triples made from them
//   swarm     2000 steps of sparks (five variables, keyword arguments) spawned, moved by a method
//             and dropped, the living kept in a new list each step
//   inits     40 binary trees of depth 11 whose nodes are made through op_init with a positional
//             and a keyword argument
//   regions   60 subdivisions of a square down to cells of 4, by a recursive function called with
//             keyword arguments (some left to their defaults), counting the cells near a disc
//   ticks     5000 ticks of 40 short-lived event records queued and applied to 16 long-lived
//             instances; some linger a few ticks, held by their target and a list
//   graph     1000 rounds of a 300-node graph whose nodes link to their parents and back, walked
//             breadth first and dropped: cycles that only the collector frees
//
// and programs written apart from all of the above, to check that the interpreter's gains are general:
//   descent   3000 token lists of generated expressions parsed by recursive descent in the methods
//             of a cursor instance, each operation through a helper called with keyword arguments
//   particles 300 particles of doubles in instance variables moved by a method (gravity, drag,
//             bounces), 2000 steps
//   machine   50 actors driven by a state machine whose states are instances of four classes
//             answering the next state through overridden methods, 10000 rounds
//
// and programs of shapes none of the above has:
//   csv       10^5 lines of twelve fields joined by concatenation, compared with the line before and
//             with a line built once, the distinct lines counted in a dict
//   bfs       200 breadth-first searches of a 64 x 64 grid of walls, a list as the queue and a dict
//             of distances keyed by the cell number
//   bags      10^5 bags of item names filled without repeats through contains, joined with another
//             list, walked with for and tested for names
//   primes    the first 20000 primes by trial division (continue and break in the loops), then the
//             first prime above each of 2000 marks, searched with while (true) and break
//   tiles     200 sparse tile maps of 3000 tiles in a dict keyed by y * 4096 + x, each tile's
//             neighbours counted through contains and get_default while iterating the keys
//   options   2 * 10^5 rounds of five calls of one function leaving parameters to their defaults,
//             naming some by keyword, or passing a list of arguments (*args)
//   bits      10^6 steps of a shift-and-xor generator in 24 bits, its bits counted one by one, and a
//             word of flags set, tested and cleared
//   states    50 agents whose state is a string, switched by chains of string comparisons and a dict
//             of next states, 20000 steps
//   names     300 rounds of 120 names made from syllables, sorted by insertion with string
//             comparisons and found again by binary search
//   life      100 generations of a 48 x 48 game of life in a list of row lists walked with for
//   lines     300 lines of some 1600 characters grown a piece at a time, each compared with the one
//             before
//   journal   300 lines of some 2000 characters grown a piece at a time from numbers that change
//             with every line, so that no line repeats, each compared with the one before
//   heap      1000 rounds of 300 timed events pushed into a binary heap kept in a list, a third of
//             them popped as they come and the rest at the end (sift up and down by index, pop)
//   flood     200 grids of 40 x 40 colours in a dict keyed by y * 256 + x, cut into regions of one
//             colour by flood fill with a list as the stack and a dict of visited cells
//
// and programs of call shapes none of the above has:
//   visits    a visitor over 40 items of a class hierarchy (one holding others), 5000 times: overridden
//             methods taking keyword arguments, some left to their defaults, calling the visitor's
//             method with keywords
//   callbacks 2 * 10^5 rounds of four handlers of different parameters kept in a list and called from
//             one call site with a keyword argument some do not take, and a handler picked by index
//             and called with its arguments named
//
// and string-building shapes written apart from all of the above:
//   pages     3000 pages of a 40-row table, each row appended to the page by one chain of eleven
//             pieces (tags, names, numbers), compared with the page before and counted in a dict
//   report    2 * 10^5 keys of seven pieces (names and numbers) counted in a dict, then as many
//             looked up again under keys built anew, some of them missing

// and shapes where string values are copied and compared rather than built:
//   tokens    2 * 10^4 lines of 40 characters through a tokenizer whose state and character classes
//             are strings compared at every step; tokens grown a character at a time, counted by
//             kind in a dict, the greatest word kept by comparing texts
//   roster    2 * 10^4 tables of 24 rows of names: keys joined from two fields, filed in a dict and
//             sorted by insertion, the rows found again by key and their titles compared
//   quests    10^5 rounds of 8 quest givers whose stage (a string) an event (a string) advances:
//             both tested against names in chains of && and ||, the next stage found in a dict under
//             the two joined, the stages reached counted by name
//
// and a shape of dicts as records of counters:
//   stats     10^6 blows of a fight tallied in a dict of counters named by literal keys (blows,
//             damage, criticals, misses, kills, heals), each updated as s['k'] = s['k'] + v or
//             s['k'] += v
//
// and shapes of a game's scripts that none of the above has, written apart from all of them:
//   heat      1000 steps of a 48 x 48 heat map in a list of row lists, every cell averaged from its
//             neighbours by computed indices into a second grid, the two swapped each step
//   layers    32 instances of a class hierarchy four deep updated and damaged 30000 times through
//             overridden methods that call the version they override (super calls through the base
//             class's function value)
//   world     10^6 ticks of a game's state kept in module variables (score, combo, clock, position,
//             a list of flags) read and written by small functions
//   paths     40 walkers on a 64 x 64 field whose positions and headings are integer vectors, each
//             step looking the next cell up in a dict keyed by vectors, 6000 steps
//   ranking   300 merge sorts (written in the script, building new lists) of 200 instances by a key
//             function handed in
//   records   20000 ticks of 60 entities kept as dicts of named fields, with per-kind settings in a
//             dict of dicts looked up by the entity's kind
//   hud       10^5 frames of a status line built from numbers padded to a width, a clock and a list
//             of names joined by a separator; compared with the line before and counted in a dict
//   steer     5000 steps of 100 agents steered toward targets through the builtin abs and small
//             helper functions, positions held as two-element lists made anew each step
//   aim       14000 frames of 50 chasers moved through small helper functions that call the builtin
//             abs themselves (a distance and a clamped step toward a target)
//
// and shapes of a game's scripts written apart from all of the above:
//   dialogue  40000 conversations through a tree of 24 nodes kept as dicts in a dict by name, each
//             step picking a choice (a dict in a list) by a key built at run time, flags in a dict
//   wheel     5 * 10^4 ticks of a timer wheel of 64 slots (lists of instances holding function
//             values), the current slot replaced by a fresh list, timers filed again when fired
//   queue     5 * 10^4 ticks of an event queue: events made with keyword arguments appended, taken
//             from the front by an index, the list compacted, handlers found by kind in a dict
//   loot      20000 rounds of an inventory of instances sorted by insertion with a script compare
//             of strings and numbers, items moved to a chest and one fetched back by name
//   embers    1000 steps of a particle system whose vectors of doubles are instances with op_add
//             and op_multiply; particles removed while iterating (the last moved into the gap)
//   sight     30000 frames of 30 watchers tracing Bresenham lines of sight through a 40 x 40 tile
//             map of row lists to a moving player
//   buffs     20000 ticks of 40 fighters whose status effects (a dict of names to ticks left) are
//             walked through its keys and applied by name through chains of string comparisons
//
// and shapes of a game's scripts written apart from all of the above:
//   broad     400 steps of a broadphase: 300 movers filed in a fresh dict of cell lists, each
//             mover's own and neighbouring cells searched for movers close to it
//   format    40000 interface messages rendered from templates: names looked up, numbers with
//             thousands separators, percentages with a decimal and counts of coins, counted by text
//   tweens    40000 frames of tweens that hold an easing function of a double and a function value
//             called when done (which may start a follow-up), kept in a list made anew each frame
//   leaders   1000 rounds of a leaderboard of 200 players kept as dicts, sorted by a script
//             shell sort with a comparator function, ranks written back, the top ten joined
//
// and string shapes of a game's menus and dialogue written apart from all of the above:
//   slots     5000 pages of a load menu: ten save-slot labels, each built a statement at a time from
//             a padded slot number, chapter and place, a play time as h:mm:ss from helpers, a
//             percentage and a count with its noun; the page joined from the labels, compared with
//             the one before and counted by text
//   bubbles   30000 speech bubbles: a line's words (lists of words) with placeholders replaced from
//             the game's state in a dict, wrapped into rows of at most 30 characters by a table of
//             widths, the rows joined with a separator; compared with the one before, counted by text
// and shapes of a game's scripts keeping records in dicts, written apart from all of the above:
//   stash     20000 rounds of a pack of item records (fields copied from a kind's record by names
//             kept in a list), summed, worn down and filtered into a new pack
//   questlog  10^5 rounds of a log of 12 quests kept as dicts holding lists of step records,
//             advanced by events; finished quests counted by a goal read from a record and replaced
//
// and shapes of a game's scripts written apart from all of the above:
//   satchel   10^5 rounds of a bag of goods (instances made with keyword arguments) in a dict by
//             name, picked up and used; every fourth round the records, gathered through the keys,
//             sorted by a key function handed in; emptied entries dropped by rebuilding the dict
//   terrain   300 cheapest-path searches over a 32 x 32 grid of step costs in row lists, relaxed
//             through a queue of [x, y] lists read by an index, the path walked back from the goal
//   comets    3000 steps of comets of doubles (short-lived instances made with keyword arguments)
//             pulled toward a centre, through a square root and a sine written in the script
//   campaign  10^6 events advancing quests kept as dicts of dicts in a dict by name, through
//             handlers (function values) found by kind in a dict; finished quests counted and
//             replaced by fresh dicts
//   saves     10^5 save summaries of a hero kept in a dict (a position list, an item list, a dict of
//             flags), built a piece at a time, counted by text and compared with the one before
//   wards     20000 waves of 40 enemies in sets (dicts of flags keyed by id) hit by drawn ids,
//             tested for membership, the dead struck out, survivors gathered into a new set
//   calc      30000 evaluations of formulas in reverse Polish notation (ints and operator names)
//             on a stack instance by operators found in a dict of function values
//   behave    20000 ticks of 30 creatures through a behaviour tree of node instances (sequences,
//             selectors, checks and actions made with keyword arguments) calling function values
//
// and call shapes of a game's scripts written apart from all of the above:
//   relay     3 * 10^5 events fired on a bus: a dict of lists of handler functions of one to three
//             parameters (the rest left to their defaults), each event carrying one to three
//             arguments
//   walk      2000 depth-first walks of a scene tree of some 300 node instances by a recursive
//             function handed a visitor function value, which it calls for every node
//   select    10^4 rounds of a squad of 60 unit instances queried through helpers taking key and
//             test functions (the greatest by a key, a count and a sum, the first match from a place)
//
// and shapes of a game's scripts written apart from all of the above:
//   queens    600 puzzles solved by backtracking: queens on boards of 5 to 8 rows, the columns and
//             diagonals taken kept in lists of bools set and cleared around each recursive call
//   quadtree  300 rounds of a quadtree of 300 points (instances holding lists, split past eight
//             points) built anew and asked 60 range queries that prune the branches outside them
//   cutscene  20000 runs of a cutscene by a tiny interpreter: commands are lists named by strings
//             compared in a chain, variables in a dict by name, actors in a dict of dicts, jumps
//             looping back
//   combos    3000 inputs into a buffer of 16 moves shifted along a list and matched against ten
//             move patterns by edit distance, two rows of the table reused and swapped
//   scene     1500 walks of a level description of nested dicts and lists, each node filed under
//             its path joined from the names above it, some found again by paths built anew
//   drops     5 * 10^5 drops from weighted loot tables (instances of lists) rolled through a
//             generator's method and a binary search over running totals, some entries rolling
//             again in a nested table
//   xform     2000 rounds of a chain of 24 2D transforms as 3 x 3 matrices of doubles in nested
//             lists, composed by a product making new lists, points carried to the screen and
//             counted on it
//
// and shapes of a game's scripts written apart from all of the above:
//   anim      3000 frames of 300 sprites whose clips (frame lists, seconds per frame, what follows)
//             are dicts in a dict by name, advanced by float timers; ended clips hand over
//   savefile  5000 saves of a hero of nested dicts and lists written as a list of tokens and a text,
//             read back by a reader instance into fresh containers, compared (==) and written again
//   functors  10^5 rounds of callable instances (op_call) standing in for closures: a counter,
//             cooldowns and a random source changing their own state, scalings handed to helpers
//   caves     30 caves of 40 x 30 tiles in a class answering two-index op_get_item and op_set_item:
//             random fill, four smoothing passes, open regions labelled by flood fill
//   astar     200 A* searches over a 48 x 48 grid, open nodes (instances ordered by op_lt, compared
//             with <) in a binary heap kept in a list
//   spawner   30000 waves of 12 enemies made from per-kind templates spread into the class call with
//             ** beside named positions, bonuses from a function called with a list spread by *
//   hitboxes  2000 steps of 60 movers whose hitboxes are integer boxes moved by integer vectors,
//             tested against walls by their corners, knocked back by vector arithmetic
//   negamax   600 tic-tac-toe positions solved by negamax with alpha-beta pruning, moves made and
//             unmade in a list around each recursive call
//   deck      80000 hands drawn from a draw pile, compared with the hand before (==) and searched
//             with contains; the discard grown by list +, shuffled back by slices riffled together
//
// and shapes of a game's scripts written apart from all of the above:
//   ring      2 * 10^5 ticks of input history in ring buffers (an instance holding a list of fixed
//             capacity, a head index and a count): pushes past capacity drop the oldest, pops take
//             from the front, recent entries read back by index arithmetic, a running sum kept
//   autotile  2000 rounds of a 32 x 32 wall map in row lists, a few cells flipped each round, every
//             wall's neighbours packed into a mask of bits (edges, and corners where both edges are
//             set) and turned into a tile through a table of 256 entries, tiles counted by kind
//   fog       30000 steps of a scout revealing a fog-of-war map kept in a dict under "x,y" keys built
//             from two ints (negative ones too), new cells counting seen neighbours by keys built
//             anew, the map forgotten and weighed every 64 steps
//   craft     10^5 items crafted from recipes (dicts in a dict by name, parts as [name, count] lists)
//             by a recursive function taking from a pack dict, restored from a copy (dict +) when a
//             base material runs out
//   fixed     5 * 10^4 steps of 64 bodies of platformer physics in fixed-point ints (parallel lists of
//             positions and speeds): gravity, friction by multiply and shift right of negative
//             numbers, landing on a height map, bouncing, seeded jumps
//   pool      30000 ticks of an object pool of 128 bullet instances reused through a list of free
//             indices used as a stack, moved by a method, tested against a moving box, the list of
//             live ones compacted in place
//   vm        10^4 runs of a tiny bytecode machine: programs as lists of ints run by a loop whose long
//             if / else if chain compares the opcode with numbers, a stack in a list, registers
//   solve     20000 linear systems of six unknowns solved by Gaussian elimination with partial
//             pivoting (rows as lists of doubles swapped whole, updated in place), back substitution
//             and a check against a copy of the system
//
// and shapes of a game's scripts written apart from all of the above:
//   zoo       3000 ticks of 320 world objects of eight unrelated classes (no common base, fields of
//             the same names in different orders) updated, read and tested through one call site,
//             expired ones replaced by new instances made with keyword arguments
//   sheet     10^5 rounds of 16 character sheets, instances of one class of two dozen fields: fights,
//             experience, levels and gear, derived values recomputed from many fields by a method
//   gear      50000 rounds of 24 heroes whose weapons, armour and runes are reached through chains
//             of three and four fields (h.kit.weapon.rune.charges -= 1), pieces swapped and replaced
//   maze      600 mazes of some 600 cells carved by a recursive backtracker (recursion hundreds of
//             calls deep) in a flat list of wall bits, solved by a recursive depth-first search
//   config    50000 rounds of settings in nested dicts read by paths (lists of keys walked level by
//             level) through three layers tried in turn; the first layer rebuilt under paths
//   sets      10^4 rounds of item tag sets (dicts of flags keyed by names) tested for subsets,
//             intersected, joined with dict +, compared with == and taken from each other
//   undo      3 * 10^5 steps of an editor's history: commands of four classes (one a batch of
//             others) done, undone and redone between two lists used as stacks, the history cut
//   ecs       2000 ticks of entities whose components are instances in dicts keyed by ids counting
//             up from 1000, systems walking one dict and looking the others up, the dead dropped by
//             rebuilding the dicts
//   rules     10^5 rounds of eight conditions written as trees of lists headed by names ('and',
//             'or', 'not', 'flag', ...) evaluated recursively against flags and counters in dicts
//
// quillon runs in this process (module loaded and compiled once, each program called through
// evaluate_string); Lua runs as the lua5.4 interpreter in a child process that times each program
// itself with os.clock, so its start-up is not counted; both sides count processor time (the C
// clock, which os.clock reads), not time on the wall. Each program runs `rounds` rounds in each
// language, the languages taking turns round by round; a round times the program twice, each run
// starting from a collected heap (a child process per Lua round, which first runs the program once
// untimed), and the best time counts. Both sides print their result, which must agree. Without
// Lua, quillon times each program once per round, without the collections before.
//
// quillon runs every program many times in one process, and a list or dict literal whose entries
// are all constants is one object shared by every run of the code it is in: a program that fills
// such a container would find it filled by its earlier runs (and do more, or less, work than the
// Lua side, whose table constructors make a fresh table each time). Every container a program
// fills therefore starts from a literal with a variable in it. A quillon run whose result differs
// from the program's first run fails the benchmark as a disagreement with Lua does.
//
// Usage: quillon_vs_lua_bench [rounds] [lua executable] [scale] [programs]
//   defaults: 3, lua5.4, 1, all
// scale divides every program's size (10 runs each program at a tenth of its size; fib's argument
// is lowered so that its work shrinks by about the same factor), which keeps runs under an
// instruction-counting profiler short. programs is a comma-separated list of names to run (e.g.
// "fib,dict"); a lua executable of "-" skips Lua entirely, for profiling quillon alone.
// The goal is a ratio (quillon / Lua) of at most 2 for every program and at most 1.3 for the
// geometric mean of the ratios. Results that differ between the languages make the run fail.
//
// Both processes run with the same C allocator settings: freed memory stays with the process
// (no trimming, no separate mappings below 32 MiB). Otherwise each round of the list and dict
// programs pays again for faulting in fresh pages, as many as the C library happened to hand back
// to the system in the round before, which measures the allocator's mood rather than either
// interpreter.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "core/auto_init.hpp"
#include "core/garbage_collector.hpp"
#include "quillon/environment.hpp"
#include "quillon/eval.hpp"
#include "quillon/global_context.hpp"
#include "quillon/module.hpp"
#include "quillon/project_environment.hpp"
#include "util/error.hpp"

namespace {

using namespace fenmoor;

const char* const quillon_source = R"(
function count(n) {
  var i = 0;
  while (i < n) i += 1;
  return i;
}

var fib = function (n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); };

function list_ops(n) {
  var xs = [n];  # not a constant: a fresh list on every call
  xs.pop();
  var i = 0;
  while (i < n) {
    xs.append(i);
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < n) {
    sum += xs[i] & 1023;
    i += 1;
  }
  return sum;
}

function dict_ops(n) {
  var d = {n: 0};
  var i = 0;
  while (i < n) {
    d[i] = i;
    i += 1;
  }
  var sum = 0;
  i = 0;
  while (i < n) {
    sum += d[i] & 1023;
    i += 1;
  }
  return sum;
}

class particle : object {
  var x = 0;
  var y = 0;
  var hits = 0;
  function op_init(x0, y0) { this.x = x0; this.y = y0; }
  function step(dx, dy) {
    this.x += dx;
    this.y += dy;
    if (this.x > 1000) { this.x -= 1000; this.hits += 1; }
  }
  function weight() { return (this.x + this.y) & 255; }
}

function methods(n) {
  var p = particle(3, 5);
  var q = particle(7, 1);
  var sum = 0;
  var i = 0;
  while (i < n) {
    p.step(3, 1);
    q.step(5, 2);
    sum = (sum + p.weight() + q.weight()) & 1048575;
    i += 1;
  }
  return sum + p.hits + q.hits;
}

function apply_twice(f, x) { return f(f(x)); }

function closures(n) {
  var fs = [function (x) { return x + 3; }];
  fs.append(function (x) { return x * 2 & 65535; });
  fs.append(function (x) { return x - 1; });
  fs.append(function (x) { return x ^ 21; });
  var s = 1;
  var i = 0;
  while (i < n) {
    s = apply_twice(fs[i & 3], s) & 1048575;
    i += 1;
  }
  return s;
}

function mandel(rows) {
  var cols = 200;
  var total = 0;
  var r = 0;
  while (r < rows) {
    var ci = -1.2 + r * (2.4 / rows);
    var c = 0;
    while (c < cols) {
      var cr = -2.1 + c * (3.0 / cols);
      var zr = 0.0;
      var zi = 0.0;
      var k = 0;
      while (k < 64 && zr * zr + zi * zi <= 4.0) {
        var t = zr * zr - zi * zi + cr;
        zi = 2.0 * zr * zi + ci;
        zr = t;
        k += 1;
      }
      total += k;
      c += 1;
    }
    r += 1;
  }
  return total;
}

function strings(n) {
  var hits = 0;
  var line = '';
  var i = 0;
  while (i < n) {
    var s = 'k' + i % 100 + ':' + i % 7;
    if (s == 'k42:3') hits += 1;
    line = line + 'x';
    if (i % 64 == 63) {
      if (line == 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx') hits += 1000;
      line = '';
    }
    i += 1;
  }
  return hits;
}

function words(n) {
  var ws = [n];  # not constants: a fresh list and dict on every call
  ws.pop();
  var k = 0;
  while (k < 1000) {
    ws.append('word' + k * 7919 % 1000);
    k += 1;
  }
  var d = {'start': n};
  var i = 0;
  while (i < n) {
    var w = ws[i * 31 % 1000];
    if (d.contains(w)) d[w] = d[w] + 1; else d[w] = 1;
    i += 1;
  }
  var sum = 0;
  k = 0;
  while (k < 1000) {
    sum += d[ws[k]] * (k % 3);
    k += 1;
  }
  return sum;
}

var quicksort = function (xs, lo, hi) {
  while (lo < hi) {
    var pivot = xs[(lo + hi) / 2];
    var i = lo;
    var j = hi;
    while (i <= j) {
      while (xs[i] < pivot) i += 1;
      while (xs[j] > pivot) j -= 1;
      if (i <= j) {
        var t = xs[i];
        xs[i] = xs[j];
        xs[j] = t;
        i += 1;
        j -= 1;
      }
    }
    if (j - lo < hi - i) {
      quicksort(xs, lo, j);
      lo = i;
    } else {
      quicksort(xs, i, hi);
      hi = j;
    }
  }
};

function sort(n) {
  var xs = [n];
  xs.pop();
  var x = 1;
  var i = 0;
  while (i < n) {
    x = (x * 1103 + 12345) % 65536;
    xs.append(x);
    i += 1;
  }
  quicksort(xs, 0, n - 1);
  i = 1;
  while (i < n) {
    if (xs[i - 1] > xs[i]) return -1;
    i += 1;
  }
  return xs[0] + xs[n / 2] * 3 + xs[n - 1] * 7;
}

function branches(n) {
  var steps = 0;
  var i = 1;
  while (i <= n) {
    var x = i;
    while (x != 1) {
      if (x % 2 == 0) x = x / 2;
      else x = 3 * x + 1;
      steps += 1;
    }
    i += 1;
  }
  return steps;
}

var make_tree = function (d) { return d == 0 ? [d] : [make_tree(d - 1), make_tree(d - 1)]; };
var check_tree = function (t) { return t.size == 1 ? 1 : 1 + check_tree(t[0]) + check_tree(t[1]); };

function trees(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum += check_tree(make_tree(12));
    i += 1;
  }
  return sum;
}

# --- The shapes of a game's own scripts ---

# Nodes made with keyword arguments, many and short-lived, in deep recursion.
class knode : object {
  var depth = 0;
  var left = null;
  var right = null;
}
var make_knode = function (d) {
  return d == 0 ? knode() : knode(:depth d, :left make_knode(d - 1), :right make_knode(d - 1));
};
var check_knode = function (t) { return t.depth == 0 ? 1 : 1 + check_knode(t.left) + check_knode(t.right); };

function ktrees(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum += check_knode(make_knode(12));
    i += 1;
  }
  return sum;
}

# An expression tree of three classes, built with keyword arguments and evaluated by overridden methods.
class expr : object {
  function eval() { return 0; }
}
class num : expr {
  var v = 0;
  function eval() { return this.v; }
}
class add : expr {
  var a = null;
  var b = null;
  function eval() { return (this.a.eval() + this.b.eval()) & 4095; }
}
class mul : expr {
  var a = null;
  var b = null;
  function eval() { return this.a.eval() * this.b.eval() & 4095; }
}
var build_expr = function (d, s) {
  if (d == 0) return num(:v s % 10 + 1);
  if (s % 3 == 0) return mul(:a build_expr(d - 1, (s * 7 + 1) % 1000), :b build_expr(d - 1, (s * 3 + 2) % 1000));
  return add(:a build_expr(d - 1, (s * 5 + 3) % 1000), :b build_expr(d - 1, (s + 11) % 1000));
};

function exprs(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum = (sum + build_expr(10, i % 1000).eval()) & 1048575;
    i += 1;
  }
  return sum;
}

# Small value objects: every sum is a new instance, made by a method with keyword arguments.
class vec2 : object {
  var x = 0;
  var y = 0;
  function plus(o) { return vec2(:x this.x + o.x, :y this.y + o.y); }
}
var vec_sum = function (lo, hi) {
  if (hi - lo == 1) return vec2(:x lo & 255, :y lo * 3 & 255);
  var mid = (lo + hi) / 2;
  return vec_sum(lo, mid).plus(vec_sum(mid, hi));
};

function vecs(n) {
  var v = vec_sum(0, n);
  return v.x * 3 + v.y;
}

# A fresh tally of 500 words (100 distinct) in each round, then a walk over its keys.
function tally(n) {
  var ws = [n];  # list() and dict() with constant arguments, like [] and {}, are constants
  ws.pop();
  var k = 0;
  while (k < 500) {
    ws.append('w' + k * 7919 % 100 + 'x');
    k += 1;
  }
  var total = 0;
  var r = 0;
  while (r < n) {
    var d = {'round': -r};
    var i = 0;
    while (i < 500) {
      var w = ws[(i * 13 + r) % 500];
      d[w] = d.get_default(w, 0) + 1;
      i += 1;
    }
    var most = 0;
    var distinct = 0;
    for (key : d.keys) {
      var c = d[key];
      if (c > most) most = c;
      distinct += 1;
    }
    total = (total + most * 1000 + distinct) & 1048575;
    r += 1;
  }
  return total;
}

# Pairs of words joined into new strings and counted; the keys are walked by iterating the dict.
function bigrams(n) {
  var ws = [n];
  ws.pop();
  var k = 0;
  while (k < 50) {
    ws.append('b' + k * 37 % 50);
    k += 1;
  }
  var d = {'start': -n};
  var i = 0;
  while (i < n) {
    var key = ws[i % 50] + ' ' + ws[i * 7 % 47];
    d[key] = d.get_default(key, 0) + 1;
    i += 1;
  }
  var most = 0;
  var frequent = 0;
  for (key : d) {
    var c = d[key];
    if (c > most) most = c;
    if (c > 40) frequent += 1;
  }
  return most * 100000 + frequent;
}

# Two dicts keyed by item names: quantities added up, weights looked up with a default.
function inventory(n) {
  var names = list('sword', 'shield', 'potion', 'arrow', 'key', 'coin', 'gem', 'scroll', 'rope', 'torch');
  var weights = dict('sword', 12, 'shield', 15, 'potion', 1, 'arrow', 0, 'gem', 2);
  var total = 0;
  var r = 0;
  while (r < n) {
    var counts = {'round': -r};
    var i = 0;
    while (i < 40) {
      var name = names[(i * 3 + r) % 10];
      counts[name] = counts.get_default(name, 0) + i % 4 + 1;
      i += 1;
    }
    var load = 0;
    for (name : counts.keys) load += counts[name] * weights.get_default(name, 1);
    total = (total + load) & 1048575;
    r += 1;
  }
  return total;
}

# A chain of 64 masses on springs, integrated step by step in doubles held in lists.
function springs(n) {
  var m = 64;
  var xs = [n];
  xs.pop();
  var vs = [n];
  vs.pop();
  var i = 0;
  while (i < m) {
    xs.append(i * 37 % 100 / 50.0 - 1.0);
    vs.append(0.0);
    i += 1;
  }
  var crossings = 0;
  var step = 0;
  while (step < n) {
    i = 0;
    while (i < m) {
      var left = (i == 0 ? 0.0 : xs[i - 1]);
      var right = (i == m - 1 ? 0.0 : xs[i + 1]);
      var f = (left + right - 2.0 * xs[i]) * 0.5 - 0.01 * vs[i];
      vs[i] = vs[i] + f * 0.1;
      i += 1;
    }
    i = 0;
    while (i < m) {
      var x = xs[i] + vs[i] * 0.1;
      if ((x > 0.0) != (xs[i] > 0.0)) crossings += 1;
      xs[i] = x;
      i += 1;
    }
    step += 1;
  }
  return crossings;
}

# The midpoint rule on 4 / (1 + x^2) over [0, 1]: a tight loop of double arithmetic in locals.
function integrate(n) {
  var h = 1.0 / n;
  var sum = 0.0;
  var above = 0;
  var i = 0;
  while (i < n) {
    var x = (i + 0.5) * h;
    var y = 4.0 / (1.0 + x * x);
    sum += y * h;
    if (y > 3.0) above += 1;
    i += 1;
  }
  return above + (sum > 3.14159 ? 100000000 : 0);
}

# Points of a grid tested against eight circles by a function of doubles.
function inside(cx, cy, r, x, y) {
  var dx = x - cx;
  var dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

function circles(n) {
  var cx = list(-0.5, 0.25, 0.7, -0.8, 0.1, 0.4, -0.3, 0.9);
  var cy = list(0.3, -0.6, 0.5, -0.2, 0.05, 0.8, -0.9, -0.4);
  var rs = list(0.3, 0.25, 0.2, 0.15, 0.35, 0.1, 0.2, 0.3);
  var hits = 0;
  var row = 0;
  while (row < n) {
    var y = -1.0 + 2.0 * row / n;
    var col = 0;
    while (col < n) {
      var x = -1.0 + 2.0 * col / n;
      var k = 0;
      while (k < 8) {
        if (inside(cx[k], cy[k], rs[k], x, y)) hits += 1;
        k += 1;
      }
      col += 1;
    }
    row += 1;
  }
  return hits;
}

# 300 actors of three classes updated every tick through overridden methods that call a shared one.
class actor : object {
  var x = 0;
  var energy = 100;
  function op_init(x0) { this.x = x0; }
  function move(dx) { this.x = (this.x + dx) & 1023; }
  function update(t) { this.move(1); }
  function score() { return this.x; }
}
class walker : actor {
  function update(t) { this.move(2); }
}
class jumper : actor {
  function update(t) {
    if (t % 3 == 0) this.move(5); else this.move(-1);
    this.energy -= 1;
    if (this.energy < 0) this.energy = 100;
  }
  function score() { return this.x + this.energy; }
}
class spinner : actor {
  var angle = 0;
  function update(t) {
    this.angle = (this.angle + 7) % 360;
    if (this.angle < 180) this.move(1);
  }
  function score() { return this.x + this.angle; }
}

function actors(n) {
  var all = [n];
  all.pop();
  var i = 0;
  while (i < 300) {
    var k = i % 3;
    all.append((k == 0 ? walker(i) : (k == 1 ? jumper(i) : spinner(i))));
    i += 1;
  }
  var t = 0;
  while (t < n) {
    for (a : all) a.update(t);
    t += 1;
  }
  var sum = 0;
  for (a : all) sum += a.score();
  return sum;
}

# map, filter and fold written in the script, handed function values.
function map_list(xs, f) {
  var out = [xs];
  out.pop();
  for (x : xs) out.append(f(x));
  return out;
}
function filter_list(xs, f) {
  var out = [xs];
  out.pop();
  for (x : xs) if (f(x)) out.append(x);
  return out;
}
function fold_list(xs, f, acc) {
  for (x : xs) acc = f(acc, x);
  return acc;
}

function pipeline(n) {
  var xs = [n];
  xs.pop();
  var i = 0;
  while (i < 1000) {
    xs.append(i);
    i += 1;
  }
  var total = 0;
  var r = 0;
  while (r < n) {
    var ys = map_list(xs, function (x) { return x * 3 + 1; });
    var zs = filter_list(ys, function (x) { return x % 4 == 0; });
    total = (total + fold_list(zs, function (a, b) { return (a + b) & 65535; }, r)) & 1048575;
    r += 1;
  }
  return total;
}

# Handlers registered under event names in a dict of lists of function values, called per event.
function events(n) {
  var names = list('hit', 'jump', 'land', 'pick', 'talk');
  var handlers = {'hit': [function (s, v) { return s + v; }, function (s, v) { return s ^ v; }],
                  'jump': [function (s, v) { return s * 3; }],
                  'land': [function (s, v) { return s - v; }, function (s, v) { return s + 7; },
                           function (s, v) { return s | 1; }],
                  'pick': [function (s, v) { return s + v * 2; }],
                  'talk': [function (s, v) { return s & 4095; }, function (s, v) { return s + 1; }]};
  var state = 1;
  var i = 0;
  while (i < n) {
    var name = names[i * 7 % 5];
    for (h : handlers[name]) state = h(state, i) & 65535;
    i += 1;
  }
  return state;
}

# Labels joined from a kind and a number, counted through get_default in a fresh dict per round.
function labels(n) {
  var kinds = list('orc', 'elf', 'imp', 'bat', 'rat', 'owl');
  var total = 0;
  var r = 0;
  while (r < n) {
    var seen = {'round': -r};
    var i = 0;
    while (i < 60) {
      var key = kinds[(i * 5 + r) % 6] + '#' + (i * 7 + r) % 9;
      seen[key] = seen.get_default(key, 0) + 1;
      i += 1;
    }
    var best = 0;
    var distinct = 0;
    for (key : seen.keys) {
      var c = seen[key];
      if (c > best) best = c;
      distinct += 1;
    }
    total = (total + best * 100 + distinct) & 1048575;
    r += 1;
  }
  return total;
}

# Shapes of two classes moved and hit-tested in doubles through overridden methods.
class shape : object {
  var x = 0.0;
  var y = 0.0;
  function op_init(x0, y0) { this.x = x0; this.y = y0; }
  function area() { return 0.0; }
  function drift(dx) {
    this.x += dx;
    if (this.x > 100.0) this.x -= 200.0;
  }
  function hit(px, py) { return false; }
}
class disc : shape {
  var r = 4.0;
  function area() { return 3.0 * this.r * this.r; }
  function hit(px, py) {
    var dx = px - this.x;
    var dy = py - this.y;
    return dx * dx + dy * dy <= this.r * this.r;
  }
}
class slab : shape {
  var w = 6.0;
  var h = 3.0;
  function area() { return this.w * this.h; }
  function hit(px, py) { return px >= this.x && px <= this.x + this.w && py >= this.y && py <= this.y + this.h; }
}

function shapes(n) {
  var all = [n];
  all.pop();
  var k = 0;
  while (k < 200) {
    all.append((k % 2 == 0 ? disc(k * 1.5 - 150.0, k % 7 - 3.0) : slab(k * 0.75 - 75.0, k % 5 - 2.5)));
    k += 1;
  }
  var hits = 0;
  var large = 0;
  var t = 0;
  while (t < n) {
    var dx = 0.25 + t % 4 * 0.125;
    for (s : all) {
      s.drift(dx);
      if (s.hit(0.0, 0.0)) hits += 1;
      if (s.area() > 20.0) large += 1;
    }
    t += 1;
  }
  return hits * 1000 + large % 1000;
}

# Ranges split in halves down to a depth, each part a new instance made with keyword arguments.
class span : object {
  var depth = 0;
  var lo = 0;
  var hi = 0;
  var low = null;
  var high = null;
}
var split_span = function (lo, hi, d) {
  if (d == 0 || hi - lo < 2) return span(:lo lo, :hi hi);
  var mid = (lo + hi) / 2;
  return span(:depth d, :lo lo, :hi hi, :low split_span(lo, mid, d - 1), :high split_span(mid, hi, d - 1));
};
var weigh_span = function (s) {
  if (s.depth == 0) return (s.hi - s.lo) * (s.lo & 7);
  return (weigh_span(s.low) + weigh_span(s.high) + s.lo) & 65535;
};

function spans(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum = (sum + weigh_span(split_span(i, i + 3000, 11))) & 1048575;
    i += 1;
  }
  return sum;
}

# Square roots by Newton's steps in a function of doubles, called for every number.
function newton_sqrt(a) {
  var x = (a > 1.0 ? a : 1.0);
  var k = 0;
  while (k < 8) {
    x = 0.5 * (x + a / x);
    k += 1;
  }
  return x;
}

function roots(n) {
  var above = 0;
  var close = 0;
  var i = 1;
  while (i <= n) {
    var a = i * 0.37;
    var r = newton_sqrt(a);
    if (r > 10.0) above += 1;
    var e = r * r - a;
    if (e < 0.000001 && e > -0.000001) close += 1;
    i += 1;
  }
  return above % 10000 * 100000 + close % 100000;
}

# Bodies of doubles held in class instances, pulled together pair by pair.
class body : object {
  var x = 0.0;
  var y = 0.0;
  var vx = 0.0;
  var vy = 0.0;
  var m = 1.0;
  function op_init(x0, y0, vx0, vy0, m0) { this.x = x0; this.y = y0; this.vx = vx0; this.vy = vy0; this.m = m0; }
}

function nbody(n) {
  var bs = [n];
  bs.pop();
  var k = 0;
  while (k < 6) {
    bs.append(body(k * 1.5 - 4.0, k % 3 * 0.75, k % 2 * 0.1 - 0.05, k * 0.02, 1.0 + k % 4));
    k += 1;
  }
  var dt = 0.01;
  var close = 0;
  var step = 0;
  while (step < n) {
    var i = 0;
    while (i < 6) {
      var a = bs[i];
      var j = i + 1;
      while (j < 6) {
        var b = bs[j];
        var dx = a.x - b.x;
        var dy = a.y - b.y;
        var d2 = dx * dx + dy * dy + 0.01;
        var mag = dt / (d2 * d2);
        if (d2 < 1.0) close += 1;
        a.vx -= dx * b.m * mag;
        a.vy -= dy * b.m * mag;
        b.vx += dx * a.m * mag;
        b.vy += dy * a.m * mag;
        j += 1;
      }
      i += 1;
    }
    for (a : bs) {
      a.x += dt * a.vx;
      a.y += dt * a.vy;
    }
    step += 1;
  }
  return close;
}

# A recursive function of three arguments, called with the results of three calls of itself.
var tak = function (x, y, z) {
  if (y >= x) return z;
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
};

function taks(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum += tak(14 + i % 3, 8, 2);
    i += 1;
  }
  return sum;
}

# A class hierarchy three deep whose methods call each other and methods of other instances.
class unit : object {
  var hp = 100;
  var level = 1;
  function op_init(level0) { this.level = level0; }
  function base() { return 3; }
  function power() { return this.base() * this.level; }
  function hit(other) { other.hurt(this.power()); }
  function hurt(d) {
    this.hp -= d;
    if (this.hp <= 0) this.hp += 100;
  }
}
class archer : unit {
  function base() { return 5; }
}
class knight : unit {
  var armor = 2;
  function base() { return 7; }
  function hurt(d) {
    this.hp -= (d > this.armor ? d - this.armor : 0);
    if (this.hp <= 0) this.hp += 120;
  }
}
class mage : archer {
  function power() { return this.base() * this.level + 4; }
}

function units(n) {
  var all = [n];
  all.pop();
  var k = 0;
  while (k < 40) {
    var c = k % 4;
    all.append((c == 0 ? unit(k % 5 + 1) : (c == 1 ? archer(k % 3 + 1) : (c == 2 ? knight(k % 4 + 1) : mage(k % 2 + 1)))));
    k += 1;
  }
  var t = 0;
  while (t < n) {
    var i = 0;
    while (i < 40) {
      all[i].hit(all[(i * 7 + t) % 40]);
      i += 1;
    }
    t += 1;
  }
  var sum = 0;
  for (u : all) sum += u.hp;
  return sum;
}

# Sorting and counting through comparison and test functions handed in as values.
function insertion_sort(xs, less) {
  var n = xs.size;
  var i = 1;
  while (i < n) {
    var v = xs[i];
    var j = i - 1;
    while (j >= 0 && less(v, xs[j])) {
      xs[j + 1] = xs[j];
      j -= 1;
    }
    xs[j + 1] = v;
    i += 1;
  }
  return xs;
}
function count_if(xs, test) {
  var c = 0;
  for (x : xs) if (test(x)) c += 1;
  return c;
}

function sorts(n) {
  var orders = list(function (a, b) { return a < b; },
                    function (a, b) {
                      var x = a % 10;
                      var y = b % 10;
                      return x < y || (x == y && a < b);
                    },
                    function (a, b) { return b < a; });
  var total = 0;
  var r = 0;
  while (r < n) {
    var xs = [r];
    xs.pop();
    var k = 0;
    while (k < 60) {
      xs.append((k * 37 + r * 11) % 101);
      k += 1;
    }
    insertion_sort(xs, orders[r % 3]);
    total = (total + xs[0] * 7 + xs[30] * 3 + xs[59] + count_if(xs, function (x) { return x % 3 == 0; })) & 1048575;
    r += 1;
  }
  return total;
}

# Timers that fire callbacks (function values kept in instances), each rescheduling its timer.
class timer : object {
  var due = 0;
  var action = null;
  var arg = 0;
  var period = 1;
}

function timers(n) {
  var actions = list(function (s, a) { return (s + a) & 65535; },
                     function (s, a) { return (s * 3 + 1) & 65535; },
                     function (s, a) { return s ^ a; },
                     function (s, a) { return (s + (s >> 3)) & 65535; });
  var all = [n];
  all.pop();
  var k = 0;
  while (k < 16) {
    all.append(timer(:due k % 5, :action actions[k % 4], :arg k * 17, :period k % 7 + 1));
    k += 1;
  }
  var state = 1;
  var fired = 0;
  var now = 0;
  while (now < n) {
    for (tm : all) {
      if (tm.due <= now) {
        var f = tm.action;
        state = f(state, tm.arg);
        tm.due = now + tm.period + state % 3;
        fired += 1;
      }
    }
    now += 1;
  }
  return state * 1000 + fired % 1000;
}
# Binary trees of instances made with keyword arguments (in another order than declared), checked
# by a method that compares with null.
class tnode : object {
  var item = 0;
  var left = null;
  var right = null;
  function check() {
    if (this.left == null) return this.item;
    return (this.item + this.left.check() - this.right.check()) & 65535;
  }
}
var grow = function (item, d) {
  if (d == 0) return tnode(:item item);
  return tnode(:right grow(item * 2, d - 1), :left grow(item * 2 - 1, d - 1), :item item & 255);
};

function forest(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum = (sum + grow(i, 11).check() + i) & 1048575;
    i += 1;
  }
  return sum;
}

# A linked list of records with six variables, rebuilt from nothing in every round and walked.
class record : object {
  var id = 0;
  var kind = 0;
  var x = 0;
  var y = 0;
  var alive = true;
  var next = null;
}

function chain(n) {
  var total = 0;
  var r = 0;
  while (r < n) {
    var head = null;
    var i = 0;
    while (i < 400) {
      head = record(:id i, :kind (i + r) % 5, :x i * 3 & 255, :y i * 7 & 255, :alive i % 4 != 0, :next head);
      i += 1;
    }
    var p = head;
    var sum = 0;
    while (p != null) {
      if (p.alive) {
        if (p.kind == 2) sum += p.x; else sum += p.y + p.id;
      }
      p = p.next;
    }
    total = (total + sum) & 1048575;
    r += 1;
  }
  return total;
}

# Words made of syllables counted in a fresh dict per page through get_default; the dict is then
# iterated directly.
function wordfreq(n) {
  var syllables = list('ka', 'lo', 'mi', 'ren', 'tu', 'sha', 'vo', 'el');
  var seed = 7;
  var total = 0;
  var page = 0;
  while (page < n) {
    var counts = {'page': -page};
    var i = 0;
    while (i < 300) {
      seed = (seed * 1103 + 12345) % 65536;
      var w = syllables[seed % 8] + syllables[seed / 8 % 8];
      if (seed % 3 == 0) w = w + syllables[seed / 64 % 8];
      counts[w] = counts.get_default(w, 0) + 1;
      i += 1;
    }
    var distinct = 0;
    var squares = 0;
    for (w : counts) {
      var c = counts[w];
      if (c > 0) {
        distinct += 1;
        squares += c * c;
      }
    }
    total = (total + distinct * 1000 + squares) & 1048575;
    page += 1;
  }
  return total;
}

# Lattice paths counted through a memo table whose keys are strings built from the coordinates.
var paths = function (memo, r, c) {
  if (r == 0 || c == 0) return 1;
  var key = 'p' + r + ',' + c;
  var known = memo.get_default(key, -1);
  if (known >= 0) return known;
  var v = (paths(memo, r - 1, c) + paths(memo, r, c - 1)) & 65535;
  memo[key] = v;
  return v;
};

function memo(n) {
  var total = 0;
  var i = 0;
  while (i < n) {
    var table = {'seed': i};
    total = (total + paths(table, 18 + i % 5, 16 + i % 3) + table.size) & 1048575;
    i += 1;
  }
  return total;
}

# Short-lived small lists: a pair answered by a function, a triple made from it, read and dropped.
var divmod = function (a, b) { return [a / b, a % b]; };

function pairs(n) {
  var acc = 0;
  var i = 1;
  while (i <= n) {
    var p = divmod(i % 10007 * 7919 % 100003, 97);
    var q = [p[1], p[0], i & 15];
    acc = (acc + q[0] * 3 + q[1] + q[2]) & 1048575;
    i += 1;
  }
  return acc;
}

# Sparks with five variables made with keyword arguments, moved by a method; the living ones are
# kept in a new list each step and new ones are spawned.
class spark : object {
  var x = 0;
  var y = 0;
  var vx = 0;
  var vy = 0;
  var life = 0;
  function step() {
    this.x += this.vx;
    this.y += this.vy;
    this.vy -= 1;
    this.life -= 1;
    return this.life > 0 && this.y > -500;
  }
}

function swarm(n) {
  var sparks = [n];
  sparks.pop();
  var seed = 1;
  var landed = 0;
  var t = 0;
  while (t < n) {
    var k = 0;
    while (k < 20) {
      seed = (seed * 1103 + 12345) % 65536;
      sparks.append(spark(:x seed % 200, :vx seed % 7 - 3, :vy 5 + seed % 11, :life 10 + seed % 40));
      k += 1;
    }
    var alive = [t];
    alive.pop();
    for (s : sparks) {
      if (s.step()) alive.append(s); else landed = (landed + s.x + s.y) & 1048575;
    }
    sparks = alive;
    t += 1;
  }
  return landed * 1000 + sparks.size;
}

# Nodes made through op_init, with a positional and a keyword argument, in deep recursion.
class wnode : object {
  var left = null;
  var right = null;
  var weight = 1;
  function op_init(l = null, r = null) {
    this.left = l;
    this.right = r;
    if (l != null) this.weight = (l.weight + r.weight + 1) & 65535;
  }
}
var plant = function (d) { return d == 0 ? wnode() : wnode(plant(d - 1), :r plant(d - 1)); };

function inits(n) {
  var sum = 0;
  var i = 0;
  while (i < n) {
    sum = (sum + plant(11).weight + i) & 1048575;
    i += 1;
  }
  return sum;
}

# A recursive subdivision of a square whose function is called with keyword arguments (some left to
# their defaults), counting the cells near a disc.
var cells = function (x, y, size, depth = 0) {
  var dx = x + size / 2 - 512;
  var dy = y + size / 2 - 512;
  if (dx * dx + dy * dy >= 90000 + size * size) return 0;
  if (size <= 4) return 1 + depth % 3;
  var h = size / 2;
  return cells(x, y, :size h, :depth depth + 1) + cells(:x x + h, :y y, :size h, :depth depth + 1) +
         cells(x, :y y + h, :size h) + cells(:size h, :y y + h, :x x + h, :depth depth + 1);
};

function regions(n) {
  var total = 0;
  var i = 0;
  while (i < n) {
    total = (total + cells(i % 16, 0, 1024)) & 1048575;
    i += 1;
  }
  return total;
}

# A recursive descent over generated token lists (numbers, + - * and parentheses as negative
# codes), evaluated while parsed by the methods of a cursor instance; every operation goes through a
# helper called with keyword arguments.
var combine = function (op, left, right = 0) {
  if (op == -1) return (left + right) & 1048575;
  if (op == -5) return (left - right) & 1048575;
  return ((left & 1023) * (right & 1023)) & 1048575;
};

class cursor : object {
  var tokens = null;
  var pos = 0;
  function peek() { return this.pos < this.tokens.size ? this.tokens[this.pos] : -9; }
  function take() {
    var t = this.tokens[this.pos];
    this.pos += 1;
    return t;
  }
  function factor() {
    var t = this.take();
    if (t == -3) {
      var v = this.sum();
      this.take();
      return v;
    }
    return t;
  }
  function product() {
    var v = this.factor();
    while (this.peek() == -2) {
      this.take();
      v = combine(:op -2, :left v, :right this.factor());
    }
    return v;
  }
  function sum() {
    var v = this.product();
    var t = this.peek();
    while (t == -1 || t == -5) {
      this.take();
      v = combine(:left v, :right this.product(), :op t);
      t = this.peek();
    }
    return v;
  }
}

var emit = function (out, depth, seed) {
  seed = (seed * 1103 + 12345) % 65536;
  if (depth == 0 || seed % 7 == 0) {
    out.append(seed % 100);
    return seed;
  }
  var kind = seed % 3;
  if (kind == 0) {
    out.append(-3);
    seed = emit(out, depth - 1, seed);
    out.append(-4);
    return seed;
  }
  seed = emit(out, depth - 1, seed);
  out.append((kind == 1 ? -1 : (seed % 2 == 0 ? -2 : -5)));
  return emit(out, depth - 1, seed);
};

function descent(n) {
  var total = 0;
  var seed = 7;
  var i = 0;
  while (i < n) {
    var tokens = [i];
    tokens.pop();
    seed = emit(tokens, 10, seed);
    var c = cursor(:tokens tokens);
    total = (total + c.sum() + c.pos) & 1048575;
    i += 1;
  }
  return total;
}

# Particles of doubles held in instance variables, moved by a method with gravity, drag and
# bounces off the floor and two walls.
class particle : object {
  var x = 0.0;
  var y = 0.0;
  var vx = 0.0;
  var vy = 0.0;
  var bounces = 0;
  function update(dt, gravity, drag) {
    this.vy -= gravity * dt;
    this.vx = this.vx * drag;
    this.vy = this.vy * drag;
    this.x += this.vx * dt;
    this.y += this.vy * dt;
    if (this.y < 0.0) {
      this.y = -this.y;
      this.vy = -this.vy * 0.8;
      this.bounces += 1;
    }
    if (this.x < 0.0 || this.x > 100.0) {
      this.vx = -this.vx;
      this.x = this.x < 0.0 ? -this.x : 200.0 - this.x;
    }
  }
}

function particles(n) {
  var ps = [n];
  ps.pop();
  var k = 0;
  while (k < 300) {
    ps.append(particle(:x k % 100 * 1.0, :y 10.0 + k % 7, :vx k % 11 * 0.5 - 2.5, :vy k % 5 * 1.5));
    k += 1;
  }
  var step = 0;
  while (step < n) {
    for (p : ps) p.update(0.05, 9.81, 0.999);
    step += 1;
  }
  var bounces = 0;
  var right = 0;
  for (p : ps) {
    bounces += p.bounces;
    if (p.x > 50.0) right += 1;
  }
  return bounces * 1000 + right;
}

# Actors driven by a state machine: each state an instance of its own class, which answers the
# next state through an overridden method (from the actor's book of states: idle, walk, jump,
# strike); entering a state calls another.
class state : object {
  function enter(a) { a.changes += 1; }
  function next(a, input) { return this; }
}
class idle_state : state {
  function next(a, input) {
    if (input == 1) return a.book[1];
    if (input == 2) return a.book[2];
    a.rest += 1;
    return this;
  }
}
class walk_state : state {
  function next(a, input) {
    a.dist += a.speed;
    if (input == 0) return a.book[0];
    if (input == 3) return a.book[3];
    return this;
  }
}
class jump_state : state {
  function enter(a) {
    a.changes += 1;
    a.height = 4;
  }
  function next(a, input) {
    a.height -= 1;
    return a.height > 0 ? this : a.book[0];
  }
}
class strike_state : state {
  function next(a, input) {
    a.hits += 1;
    return input == 3 ? this : a.book[1];
  }
}

class walker : object {
  var st = null;
  var book = null;
  var speed = 1;
  var rest = 0;
  var dist = 0;
  var height = 0;
  var hits = 0;
  var changes = 0;
  function step(input) {
    var s = this.st.next(this, input);
    if (s != this.st) {
      s.enter(this);
      this.st = s;
    }
  }
}

function machine(n) {
  var book = [idle_state(), walk_state(), jump_state(), strike_state()];
  var all = [n];
  all.pop();
  var k = 0;
  while (k < 50) {
    all.append(walker(:st book[0], :book book, :speed 1 + k % 3));
    k += 1;
  }
  var seed = 3;
  var t = 0;
  while (t < n) {
    for (a : all) {
      seed = (seed * 1103 + 12345) % 65536;
      a.step(seed / 256 % 4);
    }
    t += 1;
  }
  var sum = 0;
  for (a : all) sum = (sum + a.rest + a.dist * 3 + a.hits * 5 + a.changes * 7) & 1048575;
  return sum;
}

# Short-lived event records queued each tick and applied to long-lived actors; some linger a few
# ticks, held by their actor and a list of their own.
class mob : object {
  var hp = 1000;
  var score = 0;
  var last = null;
}
class hit : object {
  var kind = 0;
  var target = null;
  var amount = 0;
  var left = 0;
}

function ticks(n) {
  var mobs = [mob()];
  var k = 1;
  while (k < 16) {
    mobs.append(mob());
    k += 1;
  }
  # A list literal of constants is made once; a variable in it makes a new list each time.
  var lasting = [n];
  lasting.pop();
  var seed = 3;
  var t = 0;
  while (t < n) {
    var queue = [t];
    queue.pop();
    var i = 0;
    while (i < 40) {
      seed = (seed * 1103 + 12345) % 65536;
      queue.append(hit(:kind seed % 4, :target mobs[seed / 4 % 16], :amount seed % 23, :left seed % 7));
      i += 1;
    }
    for (e : queue) {
      var a = e.target;
      if (e.kind == 0) a.hp -= e.amount;
      else if (e.kind == 1) a.hp += e.amount / 2;
      else if (e.kind == 2) a.score += e.amount;
      else {
        a.last = e;
        lasting.append(e);
      }
    }
    var still = [t];
    still.pop();
    for (e : lasting) {
      e.target.score += 1;
      e.left -= 1;
      if (e.left > 0) still.append(e);
    }
    lasting = still;
    t += 1;
  }
  var sum = 0;
  for (a : mobs) sum = (sum + a.hp * 3 + a.score + (a.last == null ? 0 : a.last.amount)) & 1048575;
  return sum * 1000 + lasting.size % 1000;
}

# A graph rebuilt each round: every node links to its parent and the parent back to it, so what a
# round leaves is cycles, which only the collector frees. Walked breadth first before it is dropped.
class gnode : object {
  var id = 0;
  var parent = null;
  var edges = null;
  var mark = 0;
}

function graph(n) {
  var total = 0;
  var r = 0;
  while (r < n) {
    var root = gnode(:edges [r]);
    root.edges.pop();
    var nodes = [root];
    var i = 1;
    while (i < 300) {
      var p = nodes[(i * 7 + r) % i];
      var g = gnode(:id i, :parent p, :edges [p]);
      p.edges.append(g);
      nodes.append(g);
      i += 1;
    }
    var seen = 0;
    var sum = 0;
    var frontier = [root];
    root.mark = r + 1;
    while (frontier.size > 0) {
      var ahead = [r];
      ahead.pop();
      for (v : frontier) {
        seen += 1;
        sum = (sum + v.id * (v.parent == null ? 1 : v.parent.id % 7 + 1)) & 1048575;
        for (w : v.edges) {
          if (w.mark != r + 1) {
            w.mark = r + 1;
            ahead.append(w);
          }
        }
      }
      frontier = ahead;
    }
    total = (total + sum + seen) & 1048575;
    r += 1;
  }
  return total;
}

# --- Shapes written apart from all of the above ---

# Lines of comma-separated fields built by concatenation, compared with the line before and with a
# line built once; the distinct lines counted in a dict.
function csv(n) {
  var seen = {'': n};
  var target = '';
  var c = 0;
  while (c < 12) {
    if (c > 0) target = target + ',';
    target = target + 'f' + (77 * 13 + c * 7) % 1000;
    c += 1;
  }
  var prev = '';
  var below = 0;
  var same = 0;
  var r = 0;
  while (r < n) {
    var line = '';
    c = 0;
    while (c < 12) {
      if (c > 0) line = line + ',';
      line = line + 'f' + (r % 500 * 13 + c * 7) % 1000;
      c += 1;
    }
    if (line < prev) below += 1;
    if (line == target) same += 1;
    seen[line] = r;
    prev = line;
    r += 1;
  }
  return below * 1000 + same * 7 + seen.size;
}

# Breadth-first search on a 64 x 64 grid of walls, a list as the queue and a dict of distances
# keyed by the cell number.
function bfs(n) {
  var total = 0;
  var round = 0;
  while (round < n) {
    var dist = {0: round * 0};  # not constants: a fresh dict and list every round
    var queue = [round * 0];
    var head = 0;
    var far = 0;
    while (head < queue.size) {
      var cell = queue[head];
      head += 1;
      var d = dist[cell] + 1;
      var x = cell % 64;
      var y = cell / 64;
      var k = 0;
      while (k < 4) {
        var nx = x;
        var ny = y;
        if (k == 0) nx = x + 1; else if (k == 1) nx = x - 1; else if (k == 2) ny = y + 1; else ny = y - 1;
        k += 1;
        if (nx < 0 || ny < 0 || nx >= 64 || ny >= 64) continue;
        var next = ny * 64 + nx;
        if ((nx * 7 + ny * 13 + round) % 11 == 0) continue;
        if (dist.contains(next)) continue;
        dist[next] = d;
        if (d > far) far = d;
        queue.append(next);
      }
    }
    total = (total + dist.size * 3 + far) & 1048575;
    round += 1;
  }
  return total;
}

# Bags of item names: filled without repeats through contains, joined with another list, walked
# with for and tested for names.
function bags(n) {
  var items = ['sword', 'shield', 'potion', 'key', 'map', 'rope', 'torch', 'gem', 'bread', 'arrow'];
  var extra = ['coin', 'coin', 'gem'];
  var total = 0;
  var i = 0;
  while (i < n) {
    var bag = [i];
    bag.pop();
    var k = 0;
    while (k < 8) {
      var it = items[(i * 7 + k * 3 + k * k) % 10];
      if (!bag.contains(it)) bag.append(it);
      k += 1;
    }
    var all = bag + extra;
    for (x : all) {
      if (x == 'key') total += 3;
      else if (x == 'gem') total += 5;
      else total += 1;
    }
    if (all.contains('torch') && all.contains('rope')) total += 7;
    if (bag.empty()) total += 100;
    total = total & 16777215;
    i += 1;
  }
  return total;
}

# Loops left early: primes by trial division (continue on even numbers, break at the first
# divisor), then the first prime above each of a series of marks searched in the list.
function primes(n) {
  var found = [n];  # not a constant: a fresh list every call
  found[0] = 2;
  var candidate = 3;
  while (found.size < n) {
    var c = candidate;
    candidate += 1;
    if (c % 2 == 0) continue;
    var prime = true;
    for (p : found) {
      if (p * p > c) break;
      if (c % p == 0) {
        prime = false;
        break;
      }
    }
    if (prime) found.append(c);
  }
  var sum = 0;
  var mark = 0;
  while (mark < 2000) {
    var limit = mark * 37 % (found[n - 1]);
    var j = 0;
    while (true) {
      if (found[j] > limit) break;
      j += 1;
    }
    sum = (sum + found[j]) & 1048575;
    mark += 1;
  }
  return sum;
}

# A sparse tile map in a dict keyed by y * 4096 + x: filled, then each tile's neighbours counted
# through contains and get_default, iterating the dict's keys.
function tiles(n) {
  var total = 0;
  var round = 0;
  while (round < n) {
    var map = {-1: round};  # not a constant: a fresh dict every round
    var seed = round + 1;
    var k = 0;
    while (k < 3000) {
      seed = (seed * 1103 + 12345) % 65536;
      var x = seed % 200;
      var y = seed / 200 % 150;
      map[y * 4096 + x] = seed % 5;
      k += 1;
    }
    var score = 0;
    for (key : map) {
      if (key < 0) continue;
      var around = 0;
      if (map.contains(key + 1)) around += 1;
      if (map.contains(key - 1)) around += 1;
      around += map.get_default(key + 4096, 0);
      around += map.get_default(key - 4096, 0);
      score += around * map[key];
    }
    total = (total + score + map.size) & 1048575;
    round += 1;
  }
  return total;
}

# Calls that leave parameters to their defaults, name some by keyword, or pass a list of arguments.
function spawn(kind, x = 0, y = 0, hp = 10, speed = 1) {
  return (kind * 31 + x * 7 + y * 3 + hp * 5 + speed) & 65535;
}

function options(n) {
  var args = [1, 2, 3];
  var s = 0;
  var i = 0;
  while (i < n) {
    var kind = i & 7;
    s = (s + spawn(kind)) & 1048575;
    s = (s + spawn(kind, i & 15)) & 1048575;
    s = (s + spawn(kind, :hp 20)) & 1048575;
    s = (s + spawn(kind, :speed 2, :y i & 31)) & 1048575;
    s = (s + spawn(*args)) & 1048575;
    i += 1;
  }
  return s;
}

# Integer bit operations: a shift-and-xor generator kept in 24 bits, bits counted one by one, and a
# word of flags set, tested and cleared.
function bits(n) {
  var x = 12345;
  var count = 0;
  var flags = 0;
  var full = 0;
  var i = 0;
  while (i < n) {
    x = (x ^ (x << 7)) & 16777215;
    x = x ^ (x >> 9);
    x = (x ^ (x << 8)) & 16777215;
    var v = x & 4095;
    while (v != 0) {
      v = v & (v - 1);
      count += 1;
    }
    flags = flags | (1 << (x & 15));
    if ((flags & 255) == 255) {
      flags = flags & ~255;
      full += 1;
    }
    if ((flags >> 8) == 255) flags = 0;
    i += 1;
  }
  return (count + full * 7 + flags) & 16777215;
}

# Agents whose state is a string, switched by chains of string comparisons and a dict of next
# states.
class agent : object {
  var state = 'idle';
  var timer = 0;
  var energy = 50;
}

function states(n) {
  var after = {'idle': 'walk', 'walk': 'run', 'run': 'rest', 'rest': 'idle'};
  var agents = [agent()];
  var k = 1;
  while (k < 50) {
    var a = agent();
    a.timer = k % 7;
    a.energy = 20 + k;
    agents.append(a);
    k += 1;
  }
  var moved = 0;
  var t = 0;
  while (t < n) {
    for (a : agents) {
      if (a.state == 'idle') {
        a.energy += 2;
      } else if (a.state == 'walk') {
        a.energy -= 1;
        moved += 1;
      } else if (a.state == 'run') {
        a.energy -= 3;
        moved += 3;
      } else if (a.state == 'rest') {
        a.energy += 4;
      }
      a.timer += 1;
      if (a.timer >= 5 || a.energy < 0) {
        a.timer = 0;
        a.state = after[a.state];
      }
    }
    t += 1;
  }
  var resting = 0;
  for (a : agents) if (a.state == 'rest') resting += 1;
  return (moved & 1048575) * 100 + resting;
}

# Names made from syllables, sorted by insertion with string comparisons, then found again by a
# binary search.
function names(n) {
  var parts = ['ka', 'lo', 'mir', 'an', 'dre', 'th', 'o', 'ven'];
  var total = 0;
  var round = 0;
  while (round < n) {
    var sorted = [round];
    sorted.pop();
    var k = 0;
    while (k < 120) {
      var s = (k * 37 + round * 11) % 512;
      var name = parts[s % 8] + parts[s / 8 % 8] + parts[s / 64];
      var j = sorted.size;
      sorted.append(name);
      while (j > 0 && name < sorted[j - 1]) {
        sorted[j] = sorted[j - 1];
        j -= 1;
      }
      sorted[j] = name;
      k += 1;
    }
    k = 0;
    while (k < 120) {
      var wanted = sorted[k * 7 % 120];
      var lo = 0;
      var hi = sorted.size - 1;
      while (lo < hi) {
        var mid = (lo + hi) / 2;
        if (sorted[mid] < wanted) lo = mid + 1; else hi = mid;
      }
      total = (total + lo) & 1048575;
      k += 1;
    }
    round += 1;
  }
  return total;
}

# A 48 x 48 game of life in a list of row lists, walked with for over the rows and cells.
function life(n) {
  var rows = [n];
  rows.pop();
  var y = 0;
  while (y < 48) {
    var row = [y];
    row.pop();
    var x = 0;
    while (x < 48) {
      row.append(((x * 5 + y * 3) % 7 == 0 || (x + y) % 5 == 1 ? 1 : 0));
      x += 1;
    }
    rows.append(row);
    y += 1;
  }
  var g = 0;
  while (g < n) {
    var fresh = [g];
    fresh.pop();
    y = 0;
    for (row : rows) {
      var up = rows[(y + 47) % 48];
      var down = rows[(y + 1) % 48];
      var out = [y];
      out.pop();
      var x = 0;
      for (cell : row) {
        var l = (x + 47) % 48;
        var r = (x + 1) % 48;
        var around = up[l] + up[x] + up[r] + row[l] + row[r] + down[l] + down[x] + down[r];
        out.append((around == 3 || (cell == 1 && around == 2) ? 1 : 0));
        x += 1;
      }
      fresh.append(out);
      y += 1;
    }
    rows = fresh;
    g += 1;
  }
  var alive = 0;
  for (row : rows) for (cell : row) alive += cell;
  return alive;
}
# Long lines grown a piece at a time (a log or a report being written), each compared with the
# line before; each piece holds a number below spread.
function grown_lines(n, spread) {
  var same = 0;
  var below = 0;
  var last = '';
  var r = 0;
  while (r < n) {
    var line = '';
    var k = 0;
    while (k < 400) {
      line = line + 'w' + (k * 7 + r) % spread + ' ';
      k += 1;
    }
    if (line == last) same += 1;
    if (line < last) below += 1;
    last = line;
    r += 1;
  }
  return same * 1000 + below;
}
# The same lines come again every ten rounds.
function lines(n) { return grown_lines(n, 10); }
# The numbers change with every line (a log whose entries carry a counter): no line repeats.
function journal(n) { return grown_lines(n, 1000); }
# A visitor walking items of a class hierarchy: each item answers through overridden methods taking
# keyword arguments (some left to their defaults) and calls the visitor's method with keywords.
class gear : object {
  var weight = 1;
  var worth = 1;
  function appraise(rate = 1, bonus = 0) { return this.worth * rate + bonus; }
  function visit(v, depth = 0) { return v.seen(:cost this.appraise(:rate 2), :depth depth); }
}
class blade : gear {
  var edge = 3;
  function appraise(rate = 1, bonus = 0) { return (this.worth + this.edge) * rate + bonus; }
}
class shield : gear {
  function visit(v, depth = 0) { return v.seen(:depth depth + 1, :cost this.appraise(:bonus this.weight, :rate 3)); }
}
class pouch : gear {
  var inside = null;
  function visit(v, depth = 0) {
    var sum = v.seen(:cost this.worth, :depth depth);
    for (g : this.inside) sum += g.visit(v, :depth depth + 1);
    return sum;
  }
}
class appraiser : object {
  var count = 0;
  function seen(cost, depth = 0, scale = 1) {
    this.count += 1;
    return (cost * scale + depth) % 97;
  }
}

function visits(n) {
  var items = [n];  # not a constant: a fresh list every call
  items.pop();
  var k = 0;
  while (k < 40) {
    var m = k % 4;
    if (m == 0) items.append(gear(:worth k % 7, :weight 2));
    if (m == 1) items.append(blade(:worth k % 5, :edge k % 3));
    if (m == 2) items.append(shield(:worth 3, :weight k % 4));
    if (m == 3) items.append(pouch(:inside [gear(:worth k % 3), blade(:edge 1)]));
    k += 1;
  }
  var v = appraiser();
  var total = 0;
  var round = 0;
  while (round < n) {
    for (item : items) total = (total + item.visit(v, :depth round & 3)) & 1048575;
    round += 1;
  }
  return total + v.count;
}

# Callbacks of four shapes kept in a list and handed on: one call site calls each of them with a
# keyword argument that some do not take, another names the arguments of a handler picked by index.
function on_hit(amount, source = 0, scale = 1) { return amount * scale + source; }
function on_heal(amount, cap = 50) { return amount < cap ? amount : cap; }
function on_score(amount, bonus = 2, points = 1) { return points + amount + bonus; }
var on_mark = function (amount, source = 1) { return (amount ^ source) & 255; };

function broadcast(handlers, amount, source) {
  var s = 0;
  for (h : handlers) s += h(amount, :source source);
  return s;
}
function fire(handler, n, amount = 1) { return handler(:amount amount + n, :source n & 7); }

function callbacks(n) {
  var handlers = [on_hit, on_heal, on_score, on_mark];
  var total = 0;
  var i = 0;
  while (i < n) {
    total = (total + broadcast(handlers, i & 63, i & 7)) & 1048575;
    total = (total + fire(handlers[i & 3], i & 15, :amount i & 31)) & 1048575;
    i += 1;
  }
  return total;
}

# A binary heap in a list as a priority queue: timed events pushed, the earliest popped, pushes
# and pops interleaved; the popped times folded in the order they come.
function heap_push(h, x) {
  h.append(x);
  var i = h.size - 1;
  while (i > 0) {
    var parent = (i - 1) / 2;
    var p = h[parent];
    if (p <= x) break;
    h[i] = p;
    i = parent;
  }
  h[i] = x;
}

function heap_pop(h) {
  var top = h[0];
  var last = h.pop();
  var n = h.size;
  if (n > 0) {
    var i = 0;
    while (true) {
      var c = i * 2 + 1;
      if (c >= n) break;
      if (c + 1 < n && h[c + 1] < h[c]) c += 1;
      if (h[c] >= last) break;
      h[i] = h[c];
      i = c;
    }
    h[i] = last;
  }
  return top;
}

function heap(n) {
  var total = 0;
  var seed = 1;
  var round = 0;
  while (round < n) {
    var h = [round];
    h.pop();
    var k = 0;
    while (k < 300) {
      seed = (seed * 1103 + 12345) % 65536;
      heap_push(h, seed % 1000 + k);
      if (k % 3 == 2) total = (total * 3 + heap_pop(h)) & 1048575;
      k += 1;
    }
    while (h.size > 0) total = (total * 3 + heap_pop(h)) & 1048575;
    round += 1;
  }
  return total;
}

# Flood fill over a grid of colours kept in a dict keyed by y * 256 + x: the regions of one colour
# found with a list as the stack and a dict of visited cells, counted, and the largest measured.
function flood(n) {
  var total = 0;
  var round = 0;
  while (round < n) {
    var grid = {-100000: round};  # not a constant: a fresh dict every round
    var y = 0;
    while (y < 40) {
      var x = 0;
      while (x < 40) {
        grid[y * 256 + x] = (x * x + y * 3 + x / 5 * (y / 7) + round) % 3;
        x += 1;
      }
      y += 1;
    }
    var seen = {-100000: round};
    var regions = 0;
    var largest = 0;
    for (start : grid) {
      if (start < 0 || seen.contains(start)) continue;
      var colour = grid[start];
      regions += 1;
      var size = 0;
      var todo = [start];
      seen[start] = regions;
      while (todo.size > 0) {
        var cell = todo.pop();
        size += 1;
        var k = 0;
        while (k < 4) {
          var next = cell + 1;
          if (k == 1) next = cell - 1; else if (k == 2) next = cell + 256; else if (k == 3) next = cell - 256;
          k += 1;
          if (grid.get_default(next, -1) == colour && !seen.contains(next)) {
            seen[next] = regions;
            todo.append(next);
          }
        }
      }
      if (size > largest) largest = size;
    }
    total = (total + regions * 1000 + largest) & 1048575;
    round += 1;
  }
  return total;
}


# --- String-building shapes written apart from all of the above ---

# Pages of a table, each row appended to the page by one chain of pieces; each page compared with
# the one before and counted in a dict.
function pages(n) {
  var fruit = ['apple', 'pear', 'fig', 'plum', 'kiwi', 'lime', 'date'];
  var seen = {'': n * 0};  # not a constant: a fresh dict on every call
  var prev = '';
  var below = 0;
  var same = 0;
  var r = 0;
  while (r < n) {
    var page = '<table id=' + r % 7 + '>';
    var row = 0;
    while (row < 40) {
      var i = (r * 3 + row * 11) % 97;
      page = page + '<tr><td>' + fruit[i % 7] + '</td><td>' + i * 3 % 50 + '</td><td>' + i * 37 % 1000 / 100 +
             '.' + i * 37 % 100 + '</td></tr>';
      row += 1;
    }
    page = page + '</table>';
    if (page == prev) same += 1;
    if (page < prev) below += 1;
    seen[page] = r;
    prev = page;
    r += 1;
  }
  return below * 100000 + same * 1000 + seen.size;
}

# A report's keys of several pieces counted in a dict, then looked up again under keys built anew,
# some of which were never counted.
function report(n) {
  var zones = ['north', 'south', 'east', 'west', 'keep'];
  var kinds = ['wolf', 'bat', 'slime', 'ghost'];
  var counts = {'': n * 0};  # not a constant: a fresh dict on every call
  var i = 0;
  while (i < n) {
    var key = zones[i % 5] + '/' + kinds[i * 7 % 4] + ':' + i * 13 % 9 + '#' + i % 3;
    counts[key] = counts.get_default(key, 0) + 1;
    i += 1;
  }
  var total = 0;
  var missing = 0;
  i = 0;
  while (i < n) {
    var level = i % 11;
    var key = zones[i % 5] + '/' + kinds[i % 4] + ':' + level + '#' + level % 3;
    if (counts.contains(key)) total = (total + counts[key]) & 1048575; else missing += 1;
    i += 1;
  }
  return total * 1024 + missing % 1024;
}

# A tokenizer's state machine over a line of characters: the state and each character's class are
# strings compared at every step, tokens grow a character at a time and are counted by kind in a
# dict; the greatest word so far is kept by comparing texts.
function tokens(n) {
  var chars = ['a', 'b', 'x', '1', '7', ' ', '+', '(', ')', 'z', '0', ' '];
  var classes = {'a': 'letter', 'b': 'letter', 'x': 'letter', 'z': 'letter', '1': 'digit',
                 '7': 'digit', '0': 'digit', ' ': 'blank', '+': 'sign', '(': 'open', ')': 'close'};
  var counts = {'word': n * 0, 'number': 0, 'sign': 0, 'paren': 0, 'keyword': 0};
  var longest = '';
  var raised = 0;
  var seed = 11;
  var r = 0;
  while (r < n) {
    var state = 'start';
    var text = '';
    var depth = 0;
    var i = 0;
    while (i <= 40) {
      var cls = 'blank';
      var ch = ' ';
      if (i < 40) {
        seed = (seed * 1103 + 12345) % 65536;
        ch = chars[seed / 16 % 12];
        cls = classes[ch];
      }
      if (state == 'word' && cls != 'letter' && cls != 'digit') {
        if (text == 'ab' || text == 'xz' || text == 'zax') counts['keyword'] = counts['keyword'] + 1;
        else counts['word'] = counts['word'] + 1;
        if (longest < text) {
          longest = text;
          raised += 1;
        }
        state = 'start';
      } else if (state == 'number' && cls != 'digit') {
        counts['number'] = counts['number'] + 1;
        state = 'start';
      }
      if (state == 'start') {
        if (cls == 'letter') {
          state = 'word';
          text = ch;
        } else if (cls == 'digit') {
          state = 'number';
          text = ch;
        } else if (cls == 'sign') {
          counts['sign'] = counts['sign'] + 1;
        } else if (cls == 'open') {
          depth += 1;
          counts['paren'] = counts['paren'] + 1;
        } else if (cls == 'close' && depth > 0) {
          depth -= 1;
        }
      } else {
        text = text + ch;
      }
      i += 1;
    }
    r += 1;
  }
  var mixed = counts['word'] * 7 + counts['keyword'] * 13 + counts['number'] * 17 +
              counts['sign'] * 19 + counts['paren'] * 23;
  return (mixed & 1048575) * 100 + raised % 100;
}

# A roster: rows of first name, family name and title; each row's key ("family, first") joined from
# two fields, filed in a dict and sorted by insertion with string comparisons; the rows found again
# by key, their titles compared, and the first mage by name picked out.
function roster(n) {
  var firsts = ['ana', 'bo', 'cyr', 'dag', 'eli', 'fen', 'gus'];
  var families = ['moor', 'vale', 'ash', 'brook', 'stone'];
  var titles = ['mage', 'knight', 'archer', 'smith'];
  var total = 0;
  var round = 0;
  while (round < n) {
    var rows = [round];
    rows.pop();
    var i = 0;
    while (i < 24) {
      var s = (i * 17 + round * 5) % 35;
      rows.append([firsts[s % 7], families[s / 7], titles[(i + round) % 4]]);
      i += 1;
    }
    var keys = [round];
    keys.pop();
    var index = {'': round - round - 1};  # not a constant: a fresh dict every round
    i = 0;
    while (i < 24) {
      var row = rows[i];
      var key = row[1] + ', ' + row[0];
      index[key] = i;
      var j = keys.size;
      keys.append(key);
      while (j > 0 && key < keys[j - 1]) {
        keys[j] = keys[j - 1];
        j -= 1;
      }
      keys[j] = key;
      i += 1;
    }
    var knights = 0;
    var first_mage = '';
    for (key : keys) {
      var row = rows[index[key]];
      var title = row[2];
      if (title == 'knight') knights += 1;
      else if (title == 'mage' && (first_mage == '' || row[0] < first_mage)) first_mage = row[0];
    }
    var m = -1;
    var k = 0;
    while (k < 7) {
      if (firsts[k] == first_mage) m = k;
      k += 1;
    }
    total = (total + knights * 31 + index[keys[0]] * 7 + index[keys[23]] + m) & 1048575;
    round += 1;
  }
  return total;
}
# Quest givers whose stage is a string, advanced by events named by strings: each event and stage
# tested against names in chains of && and ||, the next stage looked up in a dict under the stage
# and the event joined, and the stages reached counted by name.
function quests(n) {
  var events = ['talk', 'fight', 'give', 'wait', 'talk', 'leave', 'give', 'fight'];
  var next = {'new/talk': 'asked', 'asked/give': 'helped', 'asked/fight': 'angry', 'helped/talk': 'done',
              'angry/give': 'asked', 'angry/leave': 'new', 'done/leave': 'new'};
  var reached = {'new': n * 0, 'asked': 0, 'helped': 0, 'angry': 0, 'done': 0};
  var stages = [n];
  stages.pop();
  var k = 0;
  while (k < 8) {
    stages.append('new');
    k += 1;
  }
  var ignored = 0;
  var seed = 7;
  var r = 0;
  while (r < n) {
    var g = 0;
    while (g < 8) {
      seed = (seed * 1103 + 12345) % 65536;
      var event = events[seed / 32 % 8];
      var stage = stages[g];
      if (event == 'wait' || (stage == 'done' && event != 'leave')) {
        ignored += 1;
      } else if (stage != 'angry' && event == 'fight' && stage != 'new') {
        stages[g] = 'angry';
        reached['angry'] = reached['angry'] + 1;
      } else {
        var key = stage + '/' + event;
        if (next.contains(key)) {
          var after = next[key];
          stages[g] = after;
          reached[after] = reached[after] + 1;
        } else {
          ignored += 1;
        }
      }
      g += 1;
    }
    r += 1;
  }
  var weighed = reached['done'] * 31 + reached['angry'] * 7 + reached['helped'] * 3 + reached['asked'];
  return (weighed & 1048575) * 100 + ignored % 100;
}

# A fight's statistics in a dict of counters named by literal keys, updated both ways.
function stats(n) {
  var s = {'blows': n * 0, 'damage': 0, 'crits': 0, 'misses': 0, 'kills': 0, 'heals': 0};
  var hp = 100;
  var seed = 11;
  var i = 0;
  while (i < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var roll = seed / 64 % 32;
    s['blows'] = s['blows'] + 1;
    if (roll < 4) {
      s['misses'] += 1;
    } else {
      var hit = roll / 2 + 3;
      if (roll > 28) {
        hit = hit * 2;
        s['crits'] = s['crits'] + 1;
      }
      s['damage'] = s['damage'] + hit;
      hp -= hit;
      if (hp <= 0) {
        s['kills'] += 1;
        hp = 100;
      }
    }
    if (i % 16 == 0) s['heals'] = s['heals'] + s['kills'] % 3;
    i += 1;
  }
  return (s['blows'] + s['damage'] * 3 + s['crits'] * 5 + s['misses'] * 7 + s['kills'] * 11 + s['heals']) & 16777215;
}

# A heat map in a grid of row lists: every cell of a 48 x 48 grid read from its four neighbours
# by computed indices and the average written into a second grid, the two swapped each step, with
# sources stamped in and cells over a limit counted.
function make_grid(w, h, v) {
  var g = [w];
  g.pop();
  var y = 0;
  while (y < h) {
    var row = [v];
    row.pop();
    var x = 0;
    while (x < w) {
      row.append(v);
      x += 1;
    }
    g.append(row);
    y += 1;
  }
  return g;
}

function heat(n) {
  var w = 48;
  var h = 48;
  var a = make_grid(w, h, 0);
  var b = make_grid(w, h, 0);
  var hot = 0;
  var step = 0;
  while (step < n) {
    var s = step % 5;
    a[10 + s][12] = 4096;
    a[30][20 + s * 3] = 8192;
    var y = 1;
    while (y < h - 1) {
      var up = a[y - 1];
      var row = a[y];
      var down = a[y + 1];
      var out = b[y];
      var x = 1;
      while (x < w - 1) {
        var v = (row[x] * 4 + up[x] + down[x] + row[x - 1] + row[x + 1]) / 8;
        out[x] = v;
        if (v > 300) hot += 1;
        x += 1;
      }
      y += 1;
    }
    var t = a;
    a = b;
    b = t;
    step += 1;
  }
  var sum = 0;
  var y = 0;
  while (y < h) {
    var x = 0;
    while (x < w) {
      sum = (sum + a[y][x] * ((x + y) % 7 + 1)) & 16777215;
      x += 1;
    }
    y += 1;
  }
  return sum + hot;
}

# A class hierarchy four deep whose overridden methods call the version of the class they derive
# from (a super call through the base class's function value), updated and damaged each round.
class mover : object {
  var x = 0;
  var vx = 1;
  var hp = 100;
  var ticks = 0;
  function op_init(x0, vx0) { this.x = x0; this.vx = vx0; }
  function update() {
    this.ticks += 1;
    this.x += this.vx;
    if (this.x > 1000 || this.x < 0) this.vx = -this.vx;
  }
  function damage(d) {
    this.hp -= d;
    if (this.hp <= 0) this.hp = 100;
    return d;
  }
  function score() { return this.x + this.hp; }
}
class walker2 : mover {
  var steps = 0;
  function update() {
    (mover.update)(this);
    this.steps += 1;
  }
  function score() { return (mover.score)(this) + this.steps % 7; }
}
class guard2 : walker2 {
  var armor = 3;
  function update() {
    (walker2.update)(this);
    if (this.ticks % 4 == 0) this.armor = (this.armor + 1) % 6;
  }
  function damage(d) { return (mover.damage)(this, (d > this.armor ? d - this.armor : 0)); }
}
class captain : guard2 {
  var rage = 0;
  function update() {
    (guard2.update)(this);
    this.rage = (this.rage + this.armor) % 50;
  }
  function damage(d) {
    var taken = (guard2.damage)(this, d);
    this.rage += taken;
    return taken;
  }
  function score() { return (walker2.score)(this) + this.rage; }
}

function layers(n) {
  var all = [n];
  all.pop();
  var k = 0;
  while (k < 32) {
    var c = k % 4;
    if (c == 0) all.append(mover(k * 13, 1 + k % 3));
    else if (c == 1) all.append(walker2(k * 7, 2));
    else if (c == 2) all.append(guard2(k * 5, 3));
    else all.append(captain(k * 11, 1));
    k += 1;
  }
  var dealt = 0;
  var r = 0;
  while (r < n) {
    for (m : all) m.update();
    var i = r % 32;
    dealt += all[i].damage(r % 9 + 1);
    r += 1;
  }
  var sum = dealt;
  for (m : all) sum = (sum + m.score()) & 16777215;
  return sum;
}

# A game's state kept in module variables (score, combo, clock, the player's position, a table of
# flags), read and written by many small functions each tick.
var g_score = 0;
var g_combo = 0;
var g_best_combo = 0;
var g_clock = 0;
var g_px = 0;
var g_py = 0;
var g_flags = null;

function add_score(points) {
  g_combo += 1;
  if (g_combo > g_best_combo) g_best_combo = g_combo;
  g_score += points * (1 + g_combo / 10);
}
function break_combo() { g_combo = 0; }
function move_player(dx, dy) {
  g_px += dx;
  g_py += dy;
  if (g_px < 0) g_px = 0;
  if (g_px > 500) g_px = 500;
  if (g_py < 0) g_py = 0;
  if (g_py > 300) g_py = 300;
}
function on_tick() {
  g_clock += 1;
  if (g_clock % 60 == 0) g_flags[g_clock / 60 % 8] = g_score & 1;
}
function world(n) {
  g_score = 0;
  g_combo = 0;
  g_best_combo = 0;
  g_clock = 0;
  g_px = 250;
  g_py = 150;
  g_flags = [n];  # not a constant: a fresh list every call
  g_flags.pop();
  while (g_flags.size < 8) g_flags.append(0);
  var seed = 7;
  var i = 0;
  while (i < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var r = seed / 256;
    on_tick();
    move_player(r % 5 - 2, r / 5 % 5 - 2);
    if (r < 180) add_score(r % 10 + 1);
    else break_combo();
    if (g_score > 1000000) g_score -= 1000000;
    i += 1;
  }
  var f = 0;
  for (b : g_flags) f = f * 2 + b;
  return g_score + g_best_combo * 7 + g_px * 11 + g_py * 13 + f;
}

# Walkers on a 64 x 64 field whose positions and headings are integer vectors: each step adds
# the heading to the position, looks the next cell up in a dict keyed by vectors (the tick a
# walker last left it) and turns when the cell is fresh or out of bounds.
function paths(n) {
  var pos = [n];
  pos.pop();
  var dir = [n];
  dir.pop();
  var k = 0;
  while (k < 40) {
    pos.append(vec(k * 7 % 64, k * 13 % 64));
    var d = k % 4;
    dir.append((d == 0 ? vec(1, 0) : (d == 1 ? vec(0, 1) : (d == 2 ? vec(-1, 0) : vec(0, -1)))));
    k += 1;
  }
  var trail = {-1: n};  # not a constant: a fresh dict every call
  var turns = 0;
  var moves = 0;
  var t = 1;
  while (t <= n) {
    var i = 0;
    while (i < 40) {
      var p = pos[i];
      var next = p + dir[i];
      if (next.x < 0 || next.y < 0 || next.x >= 64 || next.y >= 64 || trail.get_default(next, -100) > t - 20) {
        var d = dir[i];
        dir[i] = (t + i) % 3 == 0 ? vec(d.y, -d.x) : vec(-d.y, d.x);
        turns += 1;
      } else {
        trail[p] = t;
        pos[i] = next;
        moves += 1;
      }
      i += 1;
    }
    t += 1;
  }
  var sum = 0;
  for (p : pos) sum += p.x * 64 + p.y;
  return sum + turns * 3 + moves * 7 + trail.size - 1;
}

# Records sorted by a key function handed in: a merge sort written in the script that builds new
# lists, run on 200 monsters by distance, by threat and by name length each round, the first few
# of each order summed.
class monster : object {
  var id = 0;
  var dist = 0;
  var threat = 0;
  var level = 0;
}
var merge_sort = function (xs, key) {
  var n = xs.size;
  if (n < 2) return xs;
  var left = [n];
  left.pop();
  var right = [n];
  right.pop();
  var half = n / 2;
  var i = 0;
  while (i < n) {
    if (i < half) left.append(xs[i]);
    else right.append(xs[i]);
    i += 1;
  }
  left = merge_sort(left, key);
  right = merge_sort(right, key);
  var out = [n];
  out.pop();
  var a = 0;
  var b = 0;
  var na = left.size;
  var nb = right.size;
  while (a < na && b < nb) {
    if (key(right[b]) < key(left[a])) {
      out.append(right[b]);
      b += 1;
    } else {
      out.append(left[a]);
      a += 1;
    }
  }
  while (a < na) {
    out.append(left[a]);
    a += 1;
  }
  while (b < nb) {
    out.append(right[b]);
    b += 1;
  }
  return out;
};
function by_dist(m) { return m.dist; }
function by_threat(m) { return -m.threat * 100 - m.level; }
function by_level(m) { return m.level * 1000 + m.id; }

function ranking(n) {
  var ms = [n];
  ms.pop();
  var k = 0;
  while (k < 200) {
    ms.append(monster(:id k, :dist k * 37 % 101, :threat k * 11 % 17, :level k % 9));
    k += 1;
  }
  var keys = list(by_dist, by_threat, by_level);
  var sum = 0;
  var r = 0;
  while (r < n) {
    var sorted = merge_sort(ms, keys[r % 3]);
    sum = (sum + sorted[0].id * 3 + sorted[1].id * 5 + sorted[199].id) & 16777215;
    var m = ms[r * 7 % 200];
    m.dist = (m.dist + 13) % 101;
    r += 1;
  }
  return sum;
}

# Entities kept as dicts of named fields, with per-kind settings in a dict of dicts looked up by
# the entity's kind: moved, aged and scored each tick.
function records(n) {
  var kinds = dict('slime', dict(:speed 1, :worth 3, :range 40),
                   'bat', dict(:speed 3, :worth 5, :range 90),
                   'crab', dict(:speed 2, :worth 4, :range 60));
  var names = list('slime', 'bat', 'crab');
  var ents = [n];
  ents.pop();
  var k = 0;
  while (k < 60) {
    ents.append(dict(:x k * 17 % 500, :y k * 29 % 300, :dir 1 - k % 2 * 2, :kind names[k % 3], :age 0, :hits 0));
    k += 1;
  }
  var px = 250;
  var score = 0;
  var t = 0;
  while (t < n) {
    px = (px + 7) % 500;
    for (e : ents) {
      var cfg = kinds[e['kind']];
      e['x'] += e['dir'] * cfg['speed'];
      if (e['x'] < 0 || e['x'] > 500) e['dir'] = -e['dir'];
      e['age'] += 1;
      var dx = e['x'] - px;
      if (dx < 0) dx = -dx;
      if (dx < cfg['range']) {
        e['hits'] += 1;
        score += cfg['worth'];
      }
    }
    t += 1;
  }
  var sum = score;
  for (e : ents) sum = (sum + e['x'] * 3 + e['hits'] + e['age'] % 11) & 16777215;
  return sum;
}

# A status line built every frame: numbers padded to a width, a clock as minutes and seconds, the
# names of the carried items joined by a separator; compared with the line before and the distinct
# lines counted in a dict.
function pad(n, width) {
  var s = '' + n;
  var limit = 10;
  var w = 1;
  while (w < width) {
    if (n < limit) s = ' ' + s;
    limit *= 10;
    w += 1;
  }
  return s;
}
function clock_text(frames) {
  var secs = frames / 60;
  var m = secs / 60;
  var s = secs % 60;
  return (m < 10 ? '0' : '') + m + ':' + (s < 10 ? '0' : '') + s;
}
function join(items, sep) {
  var out = '';
  var first = true;
  for (it : items) {
    if (first) first = false;
    else out = out + sep;
    out = out + it;
  }
  return out;
}
function hud(n) {
  var all_items = list('sword', 'shield', 'lamp', 'rope', 'key', 'map', 'herb', 'bow');
  var carried = [n];
  carried.pop();
  var seen = {-1: n};  # not a constant: a fresh dict every call
  var last = '';
  var changes = 0;
  var hp = 100;
  var gold = 0;
  var f = 0;
  while (f < n) {
    if (f % 7 == 0) hp = (hp + 37) % 120;
    if (f % 3 == 0) gold = (gold + f % 50) % 100000;
    if (f % 97 == 0) {
      if (carried.size >= 5) {
        carried = [f];
        carried.pop();
      }
      carried.append(all_items[f / 97 % 8]);
    }
    var line = 'HP ' + pad(hp, 3) + '/120  Gold ' + pad(gold, 5) + '  ' + clock_text(f) + '  [' + join(carried, ', ') + ']';
    if (line != last) {
      changes += 1;
      last = line;
    }
    seen[line] = f;
    f += 1;
  }
  return changes * 7 + seen.size - 1;
}

# Steering: 100 agents moving toward targets with distances through the builtin abs, steps clamped
# by small helper functions, positions held as two-element lists made anew each step.
function clamp(v, lo, hi) { return v < lo ? lo : (v > hi ? hi : v); }
function max2(a, b) { return a > b ? a : b; }
function steer(n) {
  var ps = [n];
  ps.pop();
  var ts = [n];
  ts.pop();
  var k = 0;
  while (k < 100) {
    ps.append(list(k * 37 % 400, k * 53 % 300));
    ts.append(list(k * 91 % 400, k * 17 % 300));
    k += 1;
  }
  var arrived = 0;
  var far = 0;
  var t = 0;
  while (t < n) {
    var i = 0;
    while (i < 100) {
      var p = ps[i];
      var tg = ts[i];
      var dx = tg[0] - p[0];
      var dy = tg[1] - p[1];
      var d = abs(dx) + abs(dy);
      far = max2(far, d);
      if (d < 4) {
        arrived += 1;
        ts[i] = list((tg[0] * 7 + 13 + t) % 400, (tg[1] * 11 + 7 + i) % 300);
      } else {
        ps[i] = list(p[0] + clamp(dx, -3, 3), p[1] + clamp(dy, -2, 2));
      }
      i += 1;
    }
    t += 1;
  }
  var sum = arrived * 1000 + far;
  for (p : ps) sum = (sum + p[0] * 3 + p[1]) & 16777215;
  return sum;
}

# Small helpers that a game's scripts call every frame and that call builtins themselves: a
# distance through abs and a step toward a target clamped through abs, 50 chasers, 14000 frames.
function dist(ax, ay, bx, by) { return abs(ax - bx) + abs(ay - by); }
function step_toward(a, b, most) {
  var d = b - a;
  if (abs(d) <= most) return b;
  return d > 0 ? a + most : a - most;
}
function aim(n) {
  var xs = [n];
  xs.pop();
  var ys = [n];
  ys.pop();
  var k = 0;
  while (k < 50) {
    xs.append(k * 37 % 300);
    ys.append(k * 91 % 200);
    k += 1;
  }
  var tx = 150;
  var ty = 100;
  var near = 0;
  var total = 0;
  var t = 0;
  while (t < n) {
    tx = (tx + 13) % 300;
    ty = (ty + 7) % 200;
    var i = 0;
    while (i < 50) {
      var d = dist(xs[i], ys[i], tx, ty);
      if (d < 40) near += 1;
      total = (total + d) & 1048575;
      xs[i] = step_toward(xs[i], tx, 2);
      ys[i] = step_toward(ys[i], ty, 1);
      i += 1;
    }
    t += 1;
  }
  return total + near * 7;
}

# A dialogue tree walked by keys: 24 nodes kept in a dict by name, each a dict of a speaker, a line
# and a list of choices (dicts of a key, the next node, a flag the choice needs and one it sets);
# conversations walked from node to node by a choice key picked from a seed.
function make_dialogue(n) {
  var nodes = {'': n};  # not a constant: a fresh dict every call
  var speakers = list('elder', 'smith', 'guard', 'witch');
  var k = 0;
  while (k < 24) {
    var choices = [k];
    choices.pop();
    var c = 0;
    while (c < 1 + k % 3) {
      var need = (c == 2 ? 'f' + k % 5 : '');
      choices.append(dict(:key 'c' + c, :next 'n' + (k * 7 + c * 5 + 3) % 24, :need need, :sets 'f' + (k + c) % 5));
      c += 1;
    }
    nodes['n' + k] = dict(:speaker speakers[k % 4], :text 'line ' + k, :choices choices, :last k % 11 == 10);
    k += 1;
  }
  return nodes;
}
function dialogue(n) {
  var nodes = make_dialogue(n);
  var flags = {'': n};
  var visits = {'': n};
  var seed = 5;
  var ends = 0;
  var blocked = 0;
  var witch = 0;
  var r = 0;
  while (r < n) {
    var at = 'n' + r % 24;
    var steps = 0;
    while (steps < 12) {
      var node = nodes[at];
      visits[at] = visits.get_default(at, 0) + 1;
      if (node['last']) {
        ends += 1;
        break;
      }
      var choices = node['choices'];
      seed = (seed * 1103 + 12345) % 65536;
      var want = 'c' + seed / 256 % 3;
      var picked = null;
      for (ch : choices) {
        if (ch['key'] == want) {
          var need = ch['need'];
          if (need == '' || flags.get_default(need, false)) picked = ch;
          else blocked += 1;
        }
      }
      if (picked == null) picked = choices[0];
      flags[picked['sets']] = seed % 3 != 0;
      if (node['speaker'] == 'witch') witch += 1;
      at = picked['next'];
      steps += 1;
    }
    r += 1;
  }
  var sum = ends * 7 + blocked * 3 + witch;
  for (k : visits.keys) sum = (sum + visits[k] * visits[k]) & 16777215;
  for (k : flags.keys) if (k != '' && flags[k] == true) sum += 1;
  return sum;
}

# A timer wheel of 64 slots, each a list of timers (instances holding a function value to call);
# every tick the current slot is replaced by a fresh list, due timers fire and are filed again
# under their next due time, the others kept; some callbacks start short-lived one-shot timers.
class wtimer : object {
  var due = 0;
  var period = 0;
  var fired = 0;
  var action = null;
}
function on_blink(tm, t) { return 1; }
function on_regen(tm, t) {
  tm.period = 3 + t % 5;
  return 2;
}
function on_spawn(tm, t) { return 3 + tm.fired % 4; }
function wheel(n) {
  var slots = [n];
  slots.pop();
  var k = 0;
  while (k < 64) {
    var s = [k];
    s.pop();
    slots.append(s);
    k += 1;
  }
  var actions = list(on_blink, on_regen, on_spawn);
  k = 0;
  while (k < 200) {
    var tm = wtimer(:due 1 + k % 50, :period 5 + k % 90, :action actions[k % 3]);
    slots[tm.due % 64].append(tm);
    k += 1;
  }
  var fired = 0;
  var score = 0;
  var spawned = 0;
  var t = 1;
  while (t <= n) {
    var i = t % 64;
    var bucket = slots[i];
    var keep = [t];
    keep.pop();
    slots[i] = keep;
    for (tm : bucket) {
      if (tm.due > t) {
        keep.append(tm);
        continue;
      }
      var act = tm.action;
      var r = act(tm, t);
      score = (score + r * (t % 7 + 1)) & 16777215;
      tm.fired += 1;
      fired += 1;
      if (r == 6) {
        var once = wtimer(:due t + 1 + t % 40, :action on_blink);
        slots[once.due % 64].append(once);
        spawned += 1;
      }
      if (tm.period > 0) {
        tm.due = t + tm.period;
        slots[tm.due % 64].append(tm);
      }
    }
    t += 1;
  }
  var waiting = 0;
  for (s : slots) waiting += s.size;
  return score + fired * 3 + spawned * 5 + waiting;
}

# An event queue: events (instances made with keyword arguments) appended at the back and taken
# from the front by an index, the list compacted when the taken part is most of it; each event
# dispatched by its kind through a dict of handler functions, which may queue further events.
class qevent : object {
  var kind = '';
  var target = 0;
  var amount = 0;
}
function handle_hit(q, hp, e) {
  var i = e.target;
  hp[i] -= e.amount;
  if (hp[i] <= 0) q.append(qevent(:kind 'die', :target i));
  return 1;
}
function handle_heal(q, hp, e) {
  var i = e.target;
  var v = hp[i] + e.amount;
  hp[i] = (v > 100 ? 100 : v);
  return 2;
}
function handle_die(q, hp, e) {
  hp[e.target] = 100;
  q.append(qevent(:kind 'drop', :target e.target, :amount e.target % 5));
  return 3;
}
function handle_drop(q, hp, e) { return 4 + e.amount; }
function queue(n) {
  var handlers = dict('hit', handle_hit, 'heal', handle_heal, 'die', handle_die, 'drop', handle_drop);
  var hp = [n];
  hp.pop();
  while (hp.size < 32) hp.append(100);
  var q = [n];
  q.pop();
  var head = 0;
  var seed = 3;
  var score = 0;
  var handled = 0;
  var compactions = 0;
  var tick = 0;
  while (tick < n) {
    var k = 0;
    while (k < 6) {
      seed = (seed * 1103 + 12345) % 65536;
      var r = seed / 256;
      q.append(qevent(:kind (r % 4 == 0 ? 'heal' : 'hit'), :target r % 32, :amount r % 23 + 1));
      k += 1;
    }
    var budget = 7;
    while (budget > 0 && head < q.size) {
      var e = q[head];
      q[head] = null;
      head += 1;
      var h = handlers[e.kind];
      score = (score + h(q, hp, e)) & 16777215;
      handled += 1;
      budget -= 1;
    }
    if (head > 64 && head * 2 > q.size) {
      var rest = [head];
      rest.pop();
      var j = head;
      while (j < q.size) {
        rest.append(q[j]);
        j += 1;
      }
      q = rest;
      head = 0;
      compactions += 1;
    }
    tick += 1;
  }
  var sum = score + handled * 3 + compactions * 5 + (q.size - head) * 7;
  for (v : hp) sum += v;
  return sum;
}

# An inventory of items (class instances with a name, a kind, a weight and a worth) sorted by
# insertion with a script compare function on strings and numbers; items over the weight limit
# moved from the pack to a chest, one fetched back by name each round (lists rebuilt without it).
class item : object {
  var name = '';
  var kind = '';
  var weight = 0;
  var worth = 0;
}
function item_before(a, b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.worth != b.worth) return a.worth > b.worth;
  return a.name < b.name;
}
function sort_items(xs, before) {
  var i = 1;
  while (i < xs.size) {
    var x = xs[i];
    var j = i - 1;
    while (j >= 0 && before(x, xs[j])) {
      xs[j + 1] = xs[j];
      j -= 1;
    }
    xs[j + 1] = x;
    i += 1;
  }
}
function loot(n) {
  var kinds = list('potion', 'weapon', 'armor', 'scroll', 'gem');
  var adjectives = list('red', 'blue', 'iron', 'oak', 'old', 'fine', 'small', 'great');
  var pack = [n];
  pack.pop();
  var chest = [n];
  chest.pop();
  var k = 0;
  while (k < 40) {
    var it = item(:name adjectives[k % 8] + ' ' + kinds[k * 3 % 5], :kind kinds[k % 5], :weight 1 + k * 7 % 9, :worth k * 13 % 50);
    if (k % 2 == 0) pack.append(it);
    else chest.append(it);
    k += 1;
  }
  var sum = 0;
  var r = 0;
  while (r < n) {
    sort_items(pack, item_before);
    var weight = 0;
    for (it : pack) weight += it.weight;
    while (weight > 90) {
      var out = pack.pop();
      weight -= out.weight;
      chest.append(out);
    }
    var wanted = adjectives[r % 8] + ' ' + kinds[r * 7 % 5];
    var found = null;
    for (it : chest) {
      if (found == null && it.name == wanted) found = it;
    }
    if (found != null) {
      var rest = [r];
      rest.pop();
      for (it : chest) if (it != found) rest.append(it);
      chest = rest;
      pack.append(found);
    }
    var p = pack[r % pack.size];
    p.worth = (p.worth + 7) % 50;
    sum = (sum + pack[0].worth * 3 + pack.size * 5 + weight) & 16777215;
    r += 1;
  }
  return sum;
}

# A particle system with vectors of doubles as class instances (op_add and op_multiply make new
# ones): embers spawned every step, moved by velocity and gravity, bounced off the ground, and
# removed while iterating when they burn out or leave (the last moved into the gap).
class fv : object {
  var x = 0.0;
  var y = 0.0;
  function op_init(x0, y0) {
    this.x = x0;
    this.y = y0;
  }
  function op_add(o) { return fv(this.x + o.x, this.y + o.y); }
  function op_multiply(k) { return fv(this.x * k, this.y * k); }
}
class ember : object {
  var pos = null;
  var vel = null;
  var life = 0;
}
function embers(n) {
  var ps = [n];
  ps.pop();
  var gravity = fv(0.0, -9.8);
  var dt = 0.02;
  var seed = 1;
  var born = 0;
  var died = 0;
  var landed = 0;
  var step = 0;
  while (step < n) {
    var k = 0;
    while (k < 4) {
      seed = (seed * 1103 + 12345) % 65536;
      ps.append(ember(:pos fv(50.0 + seed % 100 * 0.1, 0.0), :vel fv(seed % 41 * 0.25 - 5.0, 6.0 + seed % 13 * 0.5), :life 40 + seed % 60));
      born += 1;
      k += 1;
    }
    var g = gravity * dt;
    var i = 0;
    while (i < ps.size) {
      var p = ps[i];
      p.vel = p.vel + g;
      p.pos = p.pos + p.vel * dt;
      p.life -= 1;
      if (p.pos.y < 0.0) {
        p.pos = fv(p.pos.x, 0.0);
        p.vel = fv(p.vel.x * 0.5, -p.vel.y * 0.4);
        landed += 1;
      }
      if (p.life <= 0 || p.pos.x < 45.0 || p.pos.x > 65.0) {
        var last = ps.pop();
        if (i < ps.size) ps[i] = last;
        died += 1;
      } else {
        i += 1;
      }
    }
    step += 1;
  }
  var high = 0;
  for (p : ps) if (p.pos.y > 1.0) high += 1;
  return born * 3 + died * 5 + landed * 7 + ps.size * 11 + high;
}

# Lines of sight on a 40 x 40 tile map (a list of row lists): watchers that are near the player
# trace a Bresenham line to the player through abs and signs and stop at the first wall.
function clear_line(grid, x0, y0, x1, y1) {
  var dx = abs(x1 - x0);
  var dy = -abs(y1 - y0);
  var sx = (x0 < x1 ? 1 : -1);
  var sy = (y0 < y1 ? 1 : -1);
  var err = dx + dy;
  var x = x0;
  var y = y0;
  while (true) {
    if (x == x1 && y == y1) return true;
    if (grid[y][x] != 0) return false;
    var e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return false;
}
function sight(n) {
  var grid = [n];
  grid.pop();
  var y = 0;
  while (y < 40) {
    var row = [y];
    row.pop();
    var x = 0;
    while (x < 40) {
      row.append((((x * 7 + y * 13) % 17 == 0 || (x % 10 == 5 && y % 8 > 2)) ? 1 : 0));
      x += 1;
    }
    grid.append(row);
    y += 1;
  }
  var wx = [n];
  wx.pop();
  var wy = [n];
  wy.pop();
  var k = 0;
  while (k < 30) {
    var x0 = k * 17 % 40;
    var y0 = k * 23 % 40;
    while (grid[y0][x0] != 0) x0 = (x0 + 1) % 40;
    wx.append(x0);
    wy.append(y0);
    k += 1;
  }
  var px = 1;
  var py = 1;
  var seen = 0;
  var checks = 0;
  var f = 0;
  while (f < n) {
    var nx = (px + (f / 7 % 3) - 1 + 40) % 40;
    var ny = (py + (f / 11 % 3) - 1 + 40) % 40;
    if (grid[ny][nx] == 0) {
      px = nx;
      py = ny;
    }
    var i = 0;
    while (i < 30) {
      if (abs(wx[i] - px) + abs(wy[i] - py) < 24) {
        checks += 1;
        if (clear_line(grid, wx[i], wy[i], px, py)) seen += i + 1;
      }
      i += 1;
    }
    f += 1;
  }
  return (seen & 16777215) + checks * 3 + px * 40 + py;
}

# Status effects kept per fighter in a dict of names to the ticks they have left: every tick each
# fighter's effects are walked through its keys and applied by name (chains of string
# comparisons), counted down; new effects put on by a seed.
class fighter : object {
  var hp = 100;
  var speed = 10;
  var shielded = false;
  var effects = null;
  var downs = 0;
}
function buffs(n) {
  var names = list('poison', 'haste', 'shield', 'burn', 'regen', 'slow');
  var fs = [n];
  fs.pop();
  var k = 0;
  while (k < 40) {
    var fx = {'poison': k};  # not a constant: a fresh dict every fighter
    fs.append(fighter(:effects fx));
    k += 1;
  }
  var seed = 9;
  var t = 0;
  while (t < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var r = seed / 64;
    fs[r % 40].effects[names[r % 6]] = 3 + r % 20;
    for (f : fs) {
      var fx = f.effects;
      var dmg = 0;
      var speed = 10;
      var shielded = false;
      for (name : fx.keys) {
        var left = fx[name];
        if (left > 0) {
          if (name == 'poison') dmg += 2;
          else if (name == 'burn') dmg += 3;
          else if (name == 'regen') dmg -= 1;
          else if (name == 'haste') speed += 5;
          else if (name == 'slow') speed -= 4;
          else if (name == 'shield') shielded = true;
          fx[name] = left - 1;
        }
      }
      if (shielded && dmg > 0) dmg = dmg / 2;
      var hp = f.hp - dmg;
      if (hp > 100) hp = 100;
      if (hp <= 0) {
        hp = 100;
        f.downs += 1;
      }
      f.hp = hp;
      f.speed = speed;
      f.shielded = shielded;
    }
    t += 1;
  }
  var sum = 0;
  for (f : fs) sum = (sum + f.hp * 3 + f.speed + f.downs * 101 + (f.shielded ? 7 : 0)) & 16777215;
  return sum;
}

# A broadphase of 300 movers bouncing in a 512 x 512 field: every step the movers are filed in a
# fresh dict of cell lists (cells of 16, keyed by row and column), then each mover's own and the
# eight neighbouring cells are searched for movers close to it.
class mover : object {
  var x = 0;
  var y = 0;
  var dx = 0;
  var dy = 0;
  var near = 0;
}
function broad(n) {
  var ms = [n];
  ms.pop();
  var seed = 5;
  var k = 0;
  while (k < 300) {
    seed = (seed * 1103 + 12345) % 65536;
    ms.append(mover(:x seed % 512, :y seed / 128 % 512, :dx seed % 7 - 3, :dy seed / 7 % 7 - 3));
    k += 1;
  }
  var pairs = 0;
  var step = 0;
  while (step < n) {
    var cells = {-1: step};  # not a constant: a fresh dict every step
    for (m : ms) {
      m.x += m.dx;
      m.y += m.dy;
      if (m.x < 0 || m.x >= 512) {
        m.dx = -m.dx;
        m.x += 2 * m.dx;
      }
      if (m.y < 0 || m.y >= 512) {
        m.dy = -m.dy;
        m.y += 2 * m.dy;
      }
      var key = (m.y / 16 + 1) * 64 + m.x / 16 + 1;
      var cell = cells.get_default(key, null);
      if (cell == null) cells[key] = [m];
      else cell.append(m);
    }
    for (m : ms) {
      var row = (m.y / 16) * 64 + m.x / 16;
      var oy = 0;
      while (oy < 3) {
        var ox = 0;
        while (ox < 3) {
          var cell = cells.get_default(row + oy * 64 + ox, null);
          if (cell != null) {
            for (o : cell) {
              if (o != m) {
                var ddx = o.x - m.x;
                var ddy = o.y - m.y;
                if (ddx < 8 && ddx > -8 && ddy < 8 && ddy > -8) {
                  pairs += 1;
                  m.near += 1;
                }
              }
            }
          }
          ox += 1;
        }
        oy += 1;
      }
    }
    step += 1;
  }
  var sum = pairs;
  for (m : ms) sum = (sum + m.x * 3 + m.y + m.near) & 16777215;
  return sum;
}

# Message texts of a game's interface built from templates: each template a list of texts with the
# ways to write an argument between them (a name looked up in a dict, a number with thousands
# separators, a percentage with one decimal, a count of coins); the messages counted by text.
var grouped = function (v) {
  if (v < 0) return '-' + grouped(-v);
  if (v < 1000) return '' + v;
  var rest = v % 1000;
  return grouped(v / 1000) + ',' + (rest < 10 ? '00' : (rest < 100 ? '0' : '')) + rest;
};
function percent(num, den) {
  var tenths = num * 1000 / den;
  return '' + tenths / 10 + '.' + tenths % 10 + '%';
}
function render(t, args, names) {
  var out = t[0];
  var i = 1;
  while (i < t.size) {
    var spec = t[i];
    var a = args[spec / 4];
    var kind = spec % 4;
    if (kind == 0) out = out + names[a % 8];
    else if (kind == 1) out = out + grouped(a);
    else if (kind == 2) out = out + percent(a % 997, args[spec / 4 + 1] % 997 + 997);
    else out = out + a % 20 + (a % 20 == 1 ? ' coin' : ' coins');
    out = out + t[i + 1];
    i += 2;
  }
  return out;
}
function format(n) {
  var templates = list(list('', 0, ' found ', 7, ' in ', 8, '.'),
                       list('Gold: ', 1, '   Damage dealt: ', 5, '   Accuracy: ', 10, ''),
                       list('', 0, ' hits ', 4, ' for ', 9, ' (', 10, ' of its health).'),
                       list('Score ', 1, ' - best ', 5, ' - ', 11, ' today'),
                       list('Level ', 13, ': ', 8, ' of ', 12, ' cleared'));
  var names = {0: 'Wren', 1: 'the ogre', 2: 'Mira', 3: 'a bat', 4: 'the cellar', 5: 'old Tom',
               6: 'the gate', 7: 'the well'};
  var seen = {'': n};  # not a constant: a fresh dict every call
  var args = list(0, 0, 0, 0);
  var seed = 11;
  var total = 0;
  var r = 0;
  while (r < n) {
    var i = 0;
    while (i < 4) {
      seed = (seed * 1103 + 12345) % 65536;
      args[i] = i == 1 ? seed * 97 + r : seed / (i + 1) - 9000;
      i += 1;
    }
    var msg = render(templates[r % 5], args, names);
    seen[msg] = seen.get_default(msg, 0) + 1;
    total += 1;
    r += 1;
  }
  var sum = total;
  for (k : seen.keys) sum = (sum + seen[k] * seen[k]) & 16777215;
  return sum + seen.size;
}

# Tweens of an interface animated every frame: each tween holds an easing function (a function value
# of a double), a start, an end and a length, and a function value called when it is done, which may
# start a follow-up tween; the running tweens kept in a list made anew every frame.
class tween : object {
  var from = 0.0;
  var to = 0.0;
  var t = 0;
  var length = 1;
  var ease = null;
  var done = null;
  var slot = 0;
}
function ease_linear(u) { return u; }
function ease_in(u) { return u * u; }
function ease_out(u) { return u * (2.0 - u); }
function ease_smooth(u) { return u * u * (3.0 - 2.0 * u); }
function done_nothing(tw, started) { return 0; }
function done_back(tw, started) {
  started.append(tween(:from tw.to, :to tw.from, :length tw.length, :ease tw.ease, :done done_nothing, :slot tw.slot));
  return 1;
}
function done_count(tw, started) { return 2 + tw.slot % 3; }
function tweens(n) {
  var eases = list(ease_linear, ease_in, ease_out, ease_smooth);
  var dones = list(done_nothing, done_back, done_count);
  var values = [n * 0.0];  # not a constant: a fresh list every call
  while (values.size < 16) values.append(0.0);
  var live = [n];
  live.pop();
  var seed = 3;
  var score = 0;
  var high = 0;
  var frame = 0;
  while (frame < n) {
    if (frame % 2 == 0) {
      seed = (seed * 1103 + 12345) % 65536;
      live.append(tween(:from 0.5 * (seed % 100), :to 0.5 * (seed / 100 % 300), :length 10 + seed % 50,
                        :ease eases[seed % 4], :done dones[seed / 4 % 3], :slot seed % 16));
    }
    var next = [frame];
    next.pop();
    for (tw : live) {
      tw.t += 1;
      var e = tw.ease;
      var u = e(1.0 * tw.t / tw.length);
      var v = tw.from + (tw.to - tw.from) * u;
      values[tw.slot] = v;
      if (v > 100.0) high += 1;
      if (tw.t >= tw.length) {
        var d = tw.done;
        score += d(tw, next);
      } else {
        next.append(tw);
      }
    }
    live = next;
    frame += 1;
  }
  var sum = (score * 7 + high) & 16777215;
  for (v : values) if (v > 50.0) sum += 1;
  return sum * 100 + live.size % 100;
}

# A leaderboard of 200 players kept as dicts of named fields: every round some play a game, then the
# board is sorted by a script shell sort with a comparator function (score down, then name up), the
# ranks are written back and the top ten's names joined into a line compared with the last one.
function better(a, b) {
  if (a['score'] != b['score']) return a['score'] > b['score'];
  return a['name'] < b['name'];
}
function sort_by(xs, before) {
  var gap = xs.size / 2;
  while (gap > 0) {
    var i = gap;
    while (i < xs.size) {
      var x = xs[i];
      var j = i;
      while (j >= gap && before(x, xs[j - gap])) {
        xs[j] = xs[j - gap];
        j -= gap;
      }
      xs[j] = x;
      i += 1;
    }
    gap = gap / 2;
  }
}
function leaders(n) {
  var syll = list('ka', 'ri', 'mo', 'te', 'lu', 'sa', 'no', 'vi');
  var ps = [n];
  ps.pop();
  var k = 0;
  while (k < 200) {
    ps.append({'name': syll[k % 8] + syll[k / 8 % 8] + syll[k / 64 % 8], 'score': k * 37 % 500, 'rank': 0, 'games': 0});
    k += 1;
  }
  var seed = 7;
  var moves = 0;
  var changes = 0;
  var last = '';
  var r = 0;
  while (r < n) {
    var j = 0;
    while (j < 20) {
      seed = (seed * 1103 + 12345) % 65536;
      var p = ps[seed % 200];
      p['score'] = p['score'] + seed / 256 % 50 - 20;
      p['games'] += 1;
      j += 1;
    }
    sort_by(ps, better);
    var i = 0;
    for (p : ps) {
      i += 1;
      if (p['rank'] != i) moves += 1;
      p['rank'] = i;
    }
    var top = '';
    i = 0;
    while (i < 10) {
      top = top + ps[i]['name'] + ' ';
      i += 1;
    }
    if (top != last) {
      changes += 1;
      last = top;
    }
    r += 1;
  }
  var sum = moves * 7 + changes * 13;
  for (p : ps) sum = (sum + p['score'] * p['rank'] + p['games']) & 16777215;
  return sum;
}

# Counts a text in seen; 1 where it differs from the one before, else 0.
function count_text(seen, text, last) {
  seen[text] = seen.get_default(text, 0) + 1;
  return text != last ? 1 : 0;
}
# The checksum of texts counted in seen: the changes, the squares of the counts, the distinct texts.
function seen_sum(seen, changes) {
  var sum = changes;
  for (key : seen.keys) sum = (sum + seen[key] * seen[key]) & 16777215;
  return sum + seen.size;
}

# A load menu's page: each save slot's label built a statement at a time from its parts through
# small helpers (padded numbers, a play time, a count with its noun), the page joined from the labels.
function two_digits(v) { return v < 10 ? '0' + v : '' + v; }
function play_time(s) {
  var out = '' + s / 3600;
  out += ':';
  out += two_digits(s / 60 % 60);
  out += ':';
  out += two_digits(s % 60);
  return out;
}
function counted_noun(c, one, many) { return c == 1 ? '1 ' + one : '' + c + ' ' + many; }
function slot_label(slot, chapter, place, seconds, done, coins) {
  var label = 'Slot ' + two_digits(slot);
  label += ' - Chapter ';
  label += chapter;
  label += ': ';
  label += place;
  label += ' - ';
  label += play_time(seconds);
  label += ' - ';
  label += done;
  label += '% - ';
  label += counted_noun(coins, 'coin', 'coins');
  return label;
}
function slots(n) {
  var places = list('the Cellar', 'Old Mill', 'the Vault', 'Northern Gate', 'Crypt', 'the Yard', 'Tower Top');
  var seconds = [n, 0, 0, 0, 0, 0, 0, 0, 0, 0];  # not a constant: a fresh list every call
  seconds[0] = 0;
  var seen = {'': n};
  var last = '';
  var changes = 0;
  var seed = 5;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var s = seed % 10;
    seconds[s] = seconds[s] + seed % 700 + 1;
    var page = '';
    var k = 0;
    while (k < 10) {
      var t = seconds[k];
      page += slot_label(k + 1, 1 + t / 900 % 9, places[(k + t / 1000) % 7], t, t * 7 / 400 % 101, t % 23);
      page += ' | ';
      k += 1;
    }
    changes += count_text(seen, page, last);
    last = page;
    r += 1;
  }
  return seen_sum(seen, changes);
}

# Speech bubbles: a line's words with placeholders replaced from the game's state, wrapped into rows
# of at most 30 characters by a table of widths, the rows joined with a separator.
function digits(v) {
  var d = 1;
  while (v >= 10) {
    v = v / 10;
    d += 1;
  }
  return d;
}
function bubble(words, state, widths) {
  var rows = [state];  # not a constant
  rows.pop();
  var row = '';
  var used = 0;
  for (w : words) {
    var text = w;
    var width = 0;
    if (state.contains(w)) {
      text = state[w];
      width = w == '$count' ? digits(text) : widths[text];
    } else {
      width = widths[w];
    }
    if (used > 0 && used + 1 + width > 30) {
      rows.append(row);
      row = '';
      used = 0;
    }
    if (used > 0) {
      row += ' ';
      used += 1;
    }
    row += text;
    used += width;
  }
  rows.append(row);
  var out = rows[0];
  var i = 1;
  while (i < rows.size) {
    out = out + ' / ' + rows[i];
    i += 1;
  }
  return out;
}
function bubbles(n) {
  var templates = list(list('$name', 'found', '$count', 'coins', 'near', '$place', '.'),
                       list('Bring', 'the', '$item', 'to', '$place', 'before', 'the', 'bells', 'ring', 'twice', ',', '$name', '.'),
                       list('The', 'keeper', 'of', '$place', 'says', 'the', '$item', 'was', 'lost', 'long', 'ago', '.'),
                       list('$name', ',', 'you', 'carry', '$count', 'things', 'but', 'the', '$item', 'is', 'not', 'among', 'them', '.'),
                       list('Rest', 'here', 'a', 'while', ',', 'the', 'road', 'to', '$place', 'is', 'long', 'and', 'cold', 'at', 'night', '.'),
                       list('Thanks', 'for', 'the', '$item', ',', 'I', 'owe', 'you', '$count', 'favours', ',', '$name', '!'));
  var widths = {'!': 1, ',': 1, '.': 1, 'Bring': 5, 'I': 1, 'Rest': 4, 'Thanks': 6, 'The': 3, 'a': 1, 'ago': 3, 'among': 5, 'and': 3, 'at': 2, 'before': 6, 'bells': 5, 'but': 3, 'carry': 5, 'coins': 5, 'cold': 4, 'favours': 7, 'for': 3, 'found': 5, 'here': 4, 'is': 2, 'keeper': 6, 'long': 4, 'lost': 4, 'near': 4, 'night': 5, 'not': 3, 'of': 2, 'owe': 3, 'ring': 4, 'road': 4, 'says': 4, 'the': 3, 'them': 4, 'things': 6, 'to': 2, 'twice': 5, 'was': 3, 'while': 5, 'you': 3, 'Wren': 4, 'Mira': 4, 'old Tom': 7, 'the ogre': 8, 'rusty key': 9, 'silver bell': 11, 'map': 3, 'lantern': 7, 'the Cellar': 10, 'Old Mill': 8, 'the Vault': 9, 'Northern Gate': 13};
  var names = list('Wren', 'Mira', 'old Tom', 'the ogre');
  var items = list('rusty key', 'silver bell', 'map', 'lantern');
  var places = list('the Cellar', 'Old Mill', 'the Vault', 'Northern Gate');
  var state = {'$name': '', '$item': '', '$place': '', '$count': n};  # not a constant
  var seen = {'': n};
  var last = '';
  var changes = 0;
  var seed = 9;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    state['$name'] = names[seed % 4];
    state['$item'] = items[seed / 4 % 4];
    state['$place'] = places[seed / 16 % 4];
    state['$count'] = seed / 64 % 120;
    var text = bubble(templates[r % 6], state, widths);
    changes += count_text(seen, text, last);
    last = text;
    r += 1;
  }
  return seen_sum(seen, changes);
}

# An inventory of item records (dicts of named fields) in a pack: items picked up each round (the
# fields copied from a kind's record by names kept in a list), the pack walked to sum its weight
# and worth and those of the heavy kinds, every item worn down, and broken ones (or, when the pack
# is too heavy, arrows) dropped by rebuilding the pack without them.
function stash(n) {
  var kinds = list(dict(:kind 'blade', :weight 12, :worth 40, :wear 3),
                   dict(:kind 'potion', :weight 2, :worth 15, :wear 0),
                   dict(:kind 'arrow', :weight 1, :worth 2, :wear 1),
                   dict(:kind 'shield', :weight 20, :worth 55, :wear 2),
                   dict(:kind 'ring', :weight 1, :worth 90, :wear 0));
  var fields = list('kind', 'weight', 'worth', 'wear');
  var pack = [n];
  pack.pop();
  var seed = 11;
  var total = 0;
  var r = 0;
  while (r < n) {
    var k = 0;
    while (k < 2) {
      seed = (seed * 1103 + 12345) % 65536;
      var proto = kinds[seed / 256 % 5];
      var item = dict(:durability 30 + seed % 20, :count 1 + seed / 16 % 4);
      for (f : fields) item[f] = proto[f];
      pack.append(item);
      k += 1;
    }
    var weight = 0;
    var worth = 0;
    var heavy = 0;
    for (it : pack) {
      weight += it['weight'] * it['count'];
      worth += it['worth'] * it['count'];
      if (it['kind'] == 'blade' || it['kind'] == 'shield') heavy += it['weight'];
      it['durability'] -= it['wear'] + 1;
    }
    if (weight > 600 || r % 7 == 0) {
      var kept = [pack.size];
      kept.pop();
      for (it : pack)
        if (it['durability'] > 0 && !(weight > 600 && it['kind'] == 'arrow')) kept.append(it);
      pack = kept;
    }
    total = (total + weight * 3 + worth + heavy + pack.size) & 16777215;
    r += 1;
  }
  return total;
}

# A quest log: quests kept as dicts holding a name, the index of the current step, a reward and a
# list of steps (dicts of a goal, a count done and a count needed); each round an event (a goal
# and an amount) advances the current step of every quest it matches, finished quests leave the
# log (counted by the goal of their first step, a key read from a record) and new ones are drawn.
function questlog(n) {
  var goals = list('slay', 'gather', 'visit', 'talk', 'craft');
  var log = [n];
  log.pop();
  var by_goal = {'slay': n * 0};  # a fresh dict in every call
  var seed = 5;
  var made = 0;
  var finished = 0;
  var score = 0;
  var r = 0;
  while (r < n) {
    while (log.size < 12) {
      seed = (seed * 1103 + 12345) % 65536;
      var count = 2 + seed % 3;
      var steps = [count];  # [4] would be a constant, shared by every quest
      steps.pop();
      var s = 0;
      while (s < count) {
        steps.append(dict(:goal goals[(seed / 8 + s * 3) % 5], :done 0, :need 1 + (seed / 32 + s) % 4));
        s += 1;
      }
      log.append({'name': 'q' + made, 'step': 0, 'steps': steps, 'reward': 10 + seed % 50});
      made += 1;
    }
    seed = (seed * 1103 + 12345) % 65536;
    var kind = goals[seed / 64 % 5];
    var amount = 1 + seed % 2;
    var kept = [log.size];
    kept.pop();
    for (q : log) {
      var held = q['steps'];
      var st = held[q['step']];
      if (st['goal'] == kind) {
        st['done'] += amount;
        if (st['done'] >= st['need']) q['step'] += 1;
      }
      if (q['step'] >= held.size) {
        finished += 1;
        score = (score + q['reward'] * held.size) & 16777215;
        var g = held[0]['goal'];
        by_goal[g] = by_goal.get_default(g, 0) + 1;
      } else {
        kept.append(q);
      }
    }
    log = kept;
    r += 1;
  }
  var sum = score + made * 3 + finished * 5;
  var i = 1;
  for (g : goals) {
    sum += by_goal.get_default(g, 0) * i;
    i += 1;
  }
  for (q : log) sum = (sum + q['step'] * 7 + q['steps'].size) & 16777215;
  return sum;
}

# --- Shapes of a game's scripts written apart from all of the above ---

# A satchel: goods (instances made with keyword arguments) in a dict by name, picked up and used
# each round; every fourth round its records, gathered by walking the keys, are sorted by a key
# function handed in (the load or the worth), the three first named; worn-out entries leave by
# rebuilding the dict without them.
class goods : object {
  var name = '';
  var id = 0;
  var weight = 0;
  var worth = 0;
  var count = 0;
}
var goods_by_load = function (g) { return (g.weight * g.count) * 32 + g.id; };
var goods_by_worth = function (g) { return (g.worth * g.count + g.weight) * 32 + g.id; };
function sort_by_key(xs, key) {
  var keys = [xs.size];
  keys.pop();
  for (x : xs) keys.append(key(x));
  var i = 1;
  while (i < xs.size) {
    var x = xs[i];
    var k = keys[i];
    var j = i - 1;
    while (j >= 0 && keys[j] > k) {
      xs[j + 1] = xs[j];
      keys[j + 1] = keys[j];
      j -= 1;
    }
    xs[j + 1] = x;
    keys[j + 1] = k;
    i += 1;
  }
  return xs;
}
function satchel(n) {
  var names = list('sword', 'shield', 'potion', 'arrow', 'ring', 'herb', 'bone', 'ore',
                   'gem', 'map', 'rope', 'torch', 'bread', 'key', 'scroll', 'lamp');
  var weights = list(12, 20, 2, 1, 1, 1, 3, 6, 1, 1, 4, 2, 2, 1, 1, 5);
  var bag = {'gold': n * 0};
  var seed = 7;
  var changes = 0;
  var last = '';
  var r = 0;
  while (r < n) {
    var k = 0;
    while (k < 3) {
      seed = (seed * 1103 + 12345) % 65536;
      var i = seed / 16 % 16;
      var name = names[i];
      if (bag.contains(name)) bag[name].count += 1 + seed % 3;
      else bag[name] = goods(:count 1 + seed % 3, :name name, :id i, :weight weights[i], :worth 5 + i * 3);
      k += 1;
    }
    seed = (seed * 1103 + 12345) % 65536;
    var used = names[seed / 8 % 16];
    if (bag.contains(used)) {
      var g = bag[used];
      if (g.count > 0) {
        g.count -= 1;
        bag['gold'] += g.worth;
      }
    }
    if (r % 4 == 3 && bag.size > 3) {
      var all = [bag.size];
      all.pop();
      for (key : bag.keys) if (key != 'gold') all.append(bag[key]);
      var key = goods_by_worth;
      if (r % 8 == 3) key = goods_by_load;
      sort_by_key(all, key);
      var top = all[all.size - 1].name + '/' + all[all.size - 2].name + '/' + all[all.size - 3].name;
      if (top != last) changes += 1;
      last = top;
      var heavy = all[all.size - 1];
      if (r % 8 == 3 && heavy.count > 8) heavy.count = heavy.count / 2;
    }
    if (r % 50 == 49) {
      var kept = {'gold': bag['gold']};
      for (key : bag.keys) if (key != 'gold' && bag[key].count > 0) kept[key] = bag[key];
      bag = kept;
    }
    r += 1;
  }
  var sum = changes * 7 + bag['gold'] % 100000 + bag.size;
  for (key : bag.keys) if (key != 'gold') sum = (sum + bag[key].count * (bag[key].id + 1)) & 16777215;
  return sum;
}

# Paths over a terrain grid (row lists of step costs, 0 a wall): each search relaxes costs from a
# start through a queue of [x, y] cells (a list read by an index), then walks back from the goal
# down the cheapest neighbours.
function terrain(n) {
  var size = 32;
  var grid = [n];
  grid.pop();
  var seed = 17;
  var y = 0;
  while (y < size) {
    var row = [y];
    row.pop();
    var x = 0;
    while (x < size) {
      seed = (seed * 1103 + 12345) % 65536;
      var step = 1 + seed / 64 % 4;
      if (seed % 9 == 0 && x > 0 && y > 0) step = 0;
      row.append(step);
      x += 1;
    }
    grid.append(row);
    y += 1;
  }
  var steps = list(list(1, 0), list(-1, 0), list(0, 1), list(0, -1));
  var total = 0;
  var s = 0;
  while (s < n) {
    var cost = [n];
    cost.pop();
    y = 0;
    while (y < size) {
      var row = [y];
      row.pop();
      var x = 0;
      while (x < size) {
        row.append(1000000);
        x += 1;
      }
      cost.append(row);
      y += 1;
    }
    var sx = s % 7;
    var sy = s / 7 % 5;
    cost[sy][sx] = 0;
    var queue = [[sx, sy]];
    var head = 0;
    while (head < queue.size) {
      var cell = queue[head];
      head += 1;
      var cx = cell[0];
      var cy = cell[1];
      var here = cost[cy][cx];
      for (d : steps) {
        var nx = cx + d[0];
        var ny = cy + d[1];
        if (nx >= 0 && ny >= 0 && nx < size && ny < size) {
          var step = grid[ny][nx];
          if (step > 0 && here + step < cost[ny][nx]) {
            cost[ny][nx] = here + step;
            queue.append([nx, ny]);
          }
        }
      }
    }
    var gx = size - 1 - s % 5;
    var gy = size - 1 - s / 5 % 7;
    var length = 0;
    if (cost[gy][gx] < 1000000) {
      while (cost[gy][gx] > 0 && length < 200) {
        var bx = gx;
        var by = gy;
        for (d : steps) {
          var nx = gx + d[0];
          var ny = gy + d[1];
          if (nx >= 0 && ny >= 0 && nx < size && ny < size && cost[ny][nx] < cost[by][bx]) {
            bx = nx;
            by = ny;
          }
        }
        gx = bx;
        gy = by;
        length += 1;
      }
    }
    total = (total + cost[size - 1][size - 1] * 3 + length * 5 + queue.size) & 16777215;
    s += 1;
  }
  return total;
}

# Comets of doubles (instances made with keyword arguments, short-lived) pulled toward a centre:
# distances by a square root and a wobble by a sine, both written in the script.
function sqrt_of(a) {
  if (a <= 0.0) return 0.0;
  var x = 1.0;
  if (a > 1.0) x = a;
  var k = 0;
  while (k < 6) {
    x = 0.5 * (x + a / x);
    k += 1;
  }
  return x;
}
function sine(x) {
  while (x > 3.14159265) x -= 6.2831853;
  while (x < -3.14159265) x += 6.2831853;
  var x2 = x * x;
  return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))));
}
class comet : object {
  var x = 0.0;
  var y = 0.0;
  var vx = 0.0;
  var vy = 0.0;
  var phase = 0.0;
  var life = 0;
  function step(dt, cx, cy) {
    var dx = cx - this.x;
    var dy = cy - this.y;
    var d = sqrt_of(dx * dx + dy * dy) + 0.1;
    var pull = 40.0 / (d * d);
    this.vx += dx / d * pull * dt;
    this.vy += dy / d * pull * dt;
    this.phase += 0.3;
    this.x += (this.vx + sine(this.phase) * 0.5) * dt;
    this.y += this.vy * dt;
    this.life -= 1;
    return d;
  }
}
function comets(n) {
  var live = [n];
  live.pop();
  var seed = 3;
  var near = 0;
  var gone = 0;
  var t = 0;
  while (t < n) {
    var k = 0;
    while (k < 4) {
      seed = (seed * 1103 + 12345) % 65536;
      live.append(comet(:life 40 + seed % 80, :x seed % 200 * 0.5, :y seed / 200 % 100 * 1.0,
                        :vx seed % 7 * 0.25 - 0.75, :phase seed % 13 * 0.5));
      k += 1;
    }
    var next = [live.size];
    next.pop();
    for (c : live) {
      var d = c.step(0.05, 50.0, 50.0);
      if (d < 5.0) near += 1;
      if (c.life > 0 && d < 150.0) next.append(c);
      else gone += 1;
    }
    live = next;
    t += 1;
  }
  var east = 0;
  for (c : live) if (c.x > 50.0) east += 1;
  return (near * 31 + gone * 7 + east + live.size) & 16777215;
}

# A campaign: quests kept as dicts (stage, progress, need, reward and a dict of flags) in a dict by
# name, advanced by events (a quest, a kind and an amount) through handlers found by kind in a
# dict of function values; finished quests are counted by name and started again as fresh dicts.
function new_quest(need, reward) {
  return {'stage': 0, 'progress': 0, 'need': need, 'reward': reward,
          'flags': {'met': false, 'warned': false, 'paid': need * 0}};
}
var on_kill = function (q, amount) {
  q['progress'] += amount;
  if (q['progress'] >= q['need']) {
    q['progress'] = 0;
    q['stage'] += 1;
    return true;
  }
  return false;
};
var on_talk = function (q, amount) {
  var flags = q['flags'];
  if (!flags['met']) {
    flags['met'] = true;
    q['stage'] += 1;
    return true;
  }
  flags['warned'] = amount > 1;
  return false;
};
var on_pay = function (q, amount) {
  var flags = q['flags'];
  flags['paid'] += amount;
  if (flags['paid'] >= q['reward'] / 4) {
    q['stage'] += 1;
    flags['paid'] = 0;
    return true;
  }
  return false;
};
function campaign(n) {
  var names = list('rats', 'well', 'smith', 'ghost', 'bridge', 'crown', 'herbs', 'wolf', 'tower', 'ferry');
  var handlers = {'kill': on_kill, 'talk': on_talk, 'pay': on_pay};
  var kinds = list('kill', 'talk', 'pay', 'kill');
  var quests = {'rats': new_quest(3, n % 7 + 20)};
  var k = 1;
  while (k < 10) {
    quests[names[k]] = new_quest(2 + k % 4, 20 + k * 5);
    k += 1;
  }
  var finished = {'rats': n * 0};
  var advanced = 0;
  var seed = 21;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var name = names[seed / 8 % 10];
    var kind = kinds[seed / 128 % 4];
    var q = quests[name];
    if (handlers[kind](q, 1 + seed % 3)) advanced += 1;
    if (q['stage'] >= 4) {
      finished[name] = finished.get_default(name, 0) + 1;
      quests[name] = new_quest(2 + seed % 4, q['reward'] + 1);
    }
    if (r % 100 == 99) {
      var sum = 0;
      for (key : quests.keys) sum += quests[key]['stage'] * 3 + quests[key]['progress'];
      advanced = (advanced + sum) & 16777215;
    }
    r += 1;
  }
  var total = advanced;
  for (key : finished.keys) total = (total + finished[key] * finished[key]) & 16777215;
  for (key : quests.keys) total = (total + quests[key]['reward']) & 16777215;
  return total;
}

# A save summary: the hero's state (a dict with a position list, a list of items and a dict of
# flags) changed a little each round and written out as one line built piece by piece; the lines
# counted in a dict and compared with the one before.
function saves(n) {
  var places = list('Harbour', 'Old Mill', 'Crypt', 'Mire', 'Keep');
  var kit = list('rope', 'lamp', 'key', 'herb', 'map', 'bell');
  var flag_names = list('bridge', 'gate', 'well', 'crown');
  var hero = {'name': 'Wren', 'level': 1, 'hp': 30, 'gold': n * 0, 'place': 'Harbour',
              'pos': [n, 0], 'items': [n], 'flags': {'bridge': false, 'gate': false, 'well': false, 'crown': false}};
  hero['items'].pop();
  var seen = {'': n};
  var last = '';
  var changes = 0;
  var seed = 13;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var pos = hero['pos'];
    pos[0] = seed % 64;
    pos[1] = seed / 64 % 48;
    hero['gold'] += seed % 5;
    if (seed % 11 == 0) hero['level'] += 1;
    hero['hp'] = 10 + seed / 16 % 90;
    var items = hero['items'];
    if (seed % 3 == 0) items.append(kit[seed / 8 % 6]);
    if (items.size > 5) hero['items'] = list(items[items.size - 1], items[items.size - 2]);
    if (seed % 17 == 0) hero['place'] = places[seed / 32 % 5];
    if (seed % 29 == 0) {
      var f = flag_names[seed / 4 % 4];
      hero['flags'][f] = !hero['flags'][f];
    }
    var line = hero['name'];
    line += ' L';
    line += hero['level'];
    line += ' hp ';
    line += hero['hp'];
    line += ' gold ';
    line += hero['gold'] % 1000;
    line += ' at ';
    line += hero['place'];
    line += ' (' + pos[0] + ',' + pos[1] + ') [';
    for (it : hero['items']) {
      line += it;
      line += ';';
    }
    line += ']';
    var flags = hero['flags'];
    for (f : flag_names) if (flags[f]) line += ' +' + f;
    seen[line] = seen.get_default(line, 0) + 1;
    if (line != last) changes += 1;
    last = line;
    r += 1;
  }
  var sum = changes;
  for (key : seen.keys) sum = (sum + seen[key] * seen[key]) & 16777215;
  return sum + seen.size;
}

# Wards: each wave a fresh set of enemy ids (a dict of flags) and a dict of their hit points;
# blows land on drawn ids, tested for membership, the dead struck out, burning marks kept in a
# set keyed by strings; the survivors gathered by walking the keys into a new set.
function wards(n) {
  var kills = 0;
  var misses = 0;
  var burns = 0;
  var total = 0;
  var w = 0;
  while (w < n) {
    var alive = {1000: w};
    var hp = {1000: 20 + w % 5};
    var k = 1;
    while (k < 40) {
      alive[1000 + k * 3] = true;
      hp[1000 + k * 3] = 10 + k % 13;
      k += 1;
    }
    alive[1000] = true;
    var burning = {'': w < 0};
    var seed = w * 7 + 1;
    var b = 0;
    while (b < 100) {
      seed = (seed * 1103 + 12345) % 65536;
      var id = 1000 + seed / 4 % 130;
      if (alive.contains(id) && alive[id]) {
        hp[id] -= 1 + seed % 6;
        if (hp[id] <= 0) {
          alive[id] = false;
          kills += 1;
        } else if (seed % 5 == 0) {
          burning['e' + id] = true;
        }
      } else {
        misses += 1;
      }
      b += 1;
    }
    var left = {1000: w * 0};
    for (id : alive.keys) {
      if (alive[id]) {
        left[id] = hp[id];
        if (burning.contains('e' + id)) burns += 1;
      }
    }
    var sum = 0;
    for (id : left.keys) sum += left[id];
    total = (total + sum + left.size) & 16777215;
    w += 1;
  }
  return (total * 31 + kills * 7 + misses * 3 + burns) & 16777215;
}

# Spell formulas in reverse Polish notation: 200 token lists (ints and operator names), each
# evaluated many times on a stack instance by operators found in a dict of function values.
class vstack : object {
  var items = null;
  var top = 0;
  function push(v) {
    if (this.top < this.items.size) this.items[this.top] = v;
    else this.items.append(v);
    this.top += 1;
  }
  function pop() {
    this.top -= 1;
    return this.items[this.top];
  }
}
function calc(n) {
  var ops = {'add': function (a, b) { return (a + b) & 65535; },
             'sub': function (a, b) { return (a - b) & 65535; },
             'mul': function (a, b) { return (a & 255) * b & 65535; },
             'max': function (a, b) { return a > b ? a : b; },
             'mix': function (a, b) { return (a ^ b) & 65535; }};
  var names = list('add', 'sub', 'mul', 'max', 'mix');
  var formulas = [n];
  formulas.pop();
  var seed = 19;
  var f = 0;
  while (f < 200) {
    var tokens = [f];
    tokens.pop();
    var depth = 0;
    var t = 0;
    while (t < 24 || depth > 1) {
      seed = (seed * 1103 + 12345) % 65536;
      if (depth >= 2 && (seed % 3 == 0 || t >= 24)) {
        tokens.append(names[seed / 8 % 5]);
        depth -= 1;
      } else {
        tokens.append(seed / 16 % 100);
        depth += 1;
      }
      t += 1;
    }
    formulas.append(tokens);
    f += 1;
  }
  var s = vstack(:items [n]);
  var sum = 0;
  var r = 0;
  while (r < n) {
    s.top = 0;
    for (tok : formulas[r % 200]) {
      if (ops.contains(tok)) {
        var b = s.pop();
        var a = s.pop();
        s.push(ops[tok](a, b));
      } else {
        s.push(tok + r % 7);
      }
    }
    sum = (sum + s.pop()) & 16777215;
    r += 1;
  }
  return sum;
}

# A behaviour tree of node instances (sequences, selectors, checks and actions, made with keyword
# arguments) ticked recursively for 30 creatures; checks and actions call function values.
class bt_node : object {
  function tick(m) { return false; }
}
class bt_sequence : bt_node {
  var kids = null;
  function tick(m) {
    for (k : this.kids) if (!k.tick(m)) return false;
    return true;
  }
}
class bt_selector : bt_node {
  var kids = null;
  function tick(m) {
    for (k : this.kids) if (k.tick(m)) return true;
    return false;
  }
}
class bt_check : bt_node {
  var test = null;
  var arg = 0;
  function tick(m) {
    var f = this.test;
    return f(m, this.arg);
  }
}
class bt_act : bt_node {
  var fn = null;
  function tick(m) {
    var f = this.fn;
    f(m);
    m.acts += 1;
    return true;
  }
}
class bt_mob : object {
  var hp = 50;
  var x = 0;
  var target = 0;
  var ammo = 3;
  var acts = 0;
  var fled = 0;
}
var bt_low = function (m, v) { return m.hp < v; };
var bt_near = function (m, v) { var d = m.target - m.x; return d < v && d > -v; };
var bt_armed = function (m, v) { return m.ammo > v; };
var bt_flee = function (m) { m.x += (m.x < m.target ? -2 : 2); m.hp += 1; m.fled += 1; };
var bt_shoot = function (m) { m.ammo -= 1; };
var bt_strike = function (m) { m.hp -= 1; };
var bt_walk = function (m) { m.x += (m.x < m.target ? 1 : -1); };
var bt_reload = function (m) { m.ammo += 2; };
function behave(n) {
  var tree = bt_selector(:kids list(
      bt_sequence(:kids list(bt_check(:test bt_low, :arg 15), bt_act(:fn bt_flee))),
      bt_sequence(:kids list(bt_check(:test bt_near, :arg 3), bt_selector(:kids list(
          bt_sequence(:kids list(bt_check(:test bt_armed, :arg 0), bt_act(:fn bt_shoot))),
          bt_act(:fn bt_strike))))),
      bt_sequence(:kids list(bt_check(:test bt_near, :arg 12), bt_act(:fn bt_walk))),
      bt_act(:fn bt_reload)));
  var mobs = [n];
  mobs.pop();
  var k = 0;
  while (k < 30) {
    mobs.append(bt_mob(:x k * 5 % 40, :hp 20 + k % 30, :target k * 7 % 40));
    k += 1;
  }
  var seed = 23;
  var r = 0;
  while (r < n) {
    for (m : mobs) {
      tree.tick(m);
      if (m.ammo > 9) m.ammo = 9;
      if (m.hp < 0) m.hp = 40;
    }
    seed = (seed * 1103 + 12345) % 65536;
    mobs[seed % 30].target = seed / 32 % 40;
    r += 1;
  }
  var sum = 0;
  for (m : mobs) sum = (sum + m.acts * 3 + m.fled * 5 + m.hp + m.x * 7 + m.ammo) & 16777215;
  return sum;
}

# An event bus: handlers of one to three parameters, most with defaults, kept in lists under event
# names; each event carries one to three arguments, and every handler of its name is called with
# them from one call site per count.
function on_damage(target, amount = 1, kind = 1) { return target * 3 + amount * kind; }
function on_heal(target, amount = 4) { return target + amount * 2; }
function on_step(target) { return target + 1; }
function on_sound(target, volume = 5, pitch = 2) { return target ^ (volume * pitch); }
function on_note(target, amount = 0, kind = 0) { return (target + amount + kind) & 255; }
function on_score(target, amount = 0, bonus = 3) { return amount + bonus; }

function relay(n) {
  var bus = {'damage': [on_damage, on_note, on_score], 'heal': [on_heal, on_note],
             'step': [on_step, on_sound], 'sound': [on_sound], 'score': [on_score, on_note, on_damage]};
  var kinds = list('damage', 'heal', 'step', 'sound', 'score');
  var total = 0;
  var seed = 11;
  var i = 0;
  while (i < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var target = seed / 256 % 32;
    var carried = seed / 8 % 3;
    for (h : bus[kinds[seed % 5]]) {
      if (carried == 0) {
        total += h(target);
      } else if (carried == 1) {
        total += h(target, i & 15);
      } else {
        total += h(target, i & 15, seed & 3);
      }
    }
    total = total & 1048575;
    i += 1;
  }
  return total;
}

# A scene tree of node instances walked depth first by a recursive function that hands every node
# and its depth to a visitor function; three visitors take turns.
class scene_node : object {
  var kids = null;
  var weight = 0;
  var tag = 0;
}
var build_scene = function (depth, seed) {
  var node = scene_node(:weight seed % 13, :tag seed % 4);
  node.kids = [depth];  # not a constant: a fresh list for every node
  node.kids.pop();
  if (depth > 0) {
    var k = 0;
    var fan = 1 + seed % 3;
    while (k < fan) {
      node.kids.append(build_scene(depth - 1, (seed * 31 + k * 7 + depth) % 1009));
      k += 1;
    }
  }
  return node;
};
var walk_scene = function (node, visit, depth) {
  var s = visit(node, depth);
  for (kid : node.kids) s += walk_scene(kid, visit, depth + 1);
  return s & 1048575;
};
function weigh_node(node, depth) { return node.weight * depth; }
function tagged_node(node, depth) { return node.tag == 2 ? 1 : 0; }
function leaf_depth(node, depth) { return node.kids.size == 0 ? depth : 0; }

function walk(n) {
  var root = build_scene(7, 5);
  var visitors = [weigh_node, tagged_node, leaf_depth];
  var total = 0;
  var r = 0;
  while (r < n) {
    total = (total * 3 + walk_scene(root, visitors[r % 3], 0)) & 1048575;
    r += 1;
  }
  return total;
}

# A squad of units queried every round through helpers that take key and test functions, as a
# game's targeting and status scripts do.
class squad_unit : object {
  var hp = 100;
  var x = 0;
  var y = 0;
  var team = 0;
}
function max_by(xs, key) {
  var best = null;
  var best_key = 0;
  for (x : xs) {
    var k = key(x);
    if (best == null || k > best_key) {
      best = x;
      best_key = k;
    }
  }
  return best;
}
function count_if(xs, test) {
  var c = 0;
  for (x : xs) if (test(x)) c += 1;
  return c;
}
function sum_by(xs, key) {
  var s = 0;
  for (x : xs) s += key(x);
  return s;
}
function first_where(xs, test, from) {
  var i = from;
  while (i < xs.size) {
    if (test(xs[i])) return i;
    i += 1;
  }
  return -1;
}
function unit_hp(u) { return u.hp; }
function unit_nearness(u) { return 0 - (u.x * u.x + u.y * u.y); }
function unit_is_foe(u) { return u.team == 1; }
function unit_is_hurt(u) { return u.hp < 40; }

function select(n) {
  var units = [n];
  units.pop();
  var k = 0;
  while (k < 60) {
    units.append(squad_unit(:x k % 11 - 5, :y k % 7 - 3, :team (k % 3 == 0 ? 1 : 0)));
    k += 1;
  }
  var seed = 5;
  var total = 0;
  var r = 0;
  while (r < n) {
    var j = 0;
    while (j < 4) {
      seed = (seed * 1103 + 12345) % 65536;
      var u = units[seed % 60];
      u.hp = (u.hp + seed / 64 % 61 - 30) % 150;
      u.x = (u.x + seed / 4096 % 3 - 1) % 20;
      j += 1;
    }
    var strongest = max_by(units, unit_hp);
    var nearest = max_by(units, unit_nearness);
    total = (total + strongest.hp + nearest.x * 3 + count_if(units, unit_is_foe) +
             count_if(units, unit_is_hurt) * 5 + sum_by(units, unit_hp) +
             first_where(units, unit_is_hurt, r % 60) * 7) & 1048575;
    r += 1;
  }
  return total;
}
# A puzzle check: queens placed row by row by backtracking, the columns and both diagonals taken
# kept in lists of bools set before and cleared after each recursive call.
var queens_place = function (row, size, cols, up, down, placed) {
  if (row == size) {
    var s = 0;
    for (c : placed) s = (s * 3 + c) & 255;
    return 1 + s;
  }
  var found = 0;
  var col = 0;
  while (col < size) {
    var d = row - col + size - 1;
    if (!cols[col] && !up[row + col] && !down[d]) {
      cols[col] = true;
      up[row + col] = true;
      down[d] = true;
      placed[row] = col;
      found += queens_place(row + 1, size, cols, up, down, placed);
      cols[col] = false;
      up[row + col] = false;
      down[d] = false;
    }
    col += 1;
  }
  return found;
};

function queens(n) {
  var total = 0;
  var r = 0;
  while (r < n) {
    var size = 5 + r % 4;
    var cols = [size < 0];  # not constants: fresh lists every round
    var up = [size < 0];
    var down = [size < 0];
    var placed = [size];
    while (cols.size < size) {
      cols.append(false);
      placed.append(0);
    }
    while (up.size < size * 2 - 1) {
      up.append(false);
      down.append(false);
    }
    total = (total + queens_place(0, size, cols, up, down, placed)) & 1048575;
    r += 1;
  }
  return total;
}

# A quadtree of points: leaves split into four children when they hold more than eight points, then
# range queries that prune the branches outside the rectangle. Built anew every round.
class qt_node : object {
  var x = 0;
  var y = 0;
  var half = 0;
  var items = null;
  var kids = null;
}
function qt_make(x, y, half) {
  var node = qt_node(:x x, :y y, :half half);
  node.items = [half];  # not a constant: a fresh list for every node
  node.items.pop();
  return node;
}
var qt_insert = function (node, px, py) {
  while (node.kids != null) {
    var i = (px >= node.x + node.half ? 1 : 0) + (py >= node.y + node.half ? 2 : 0);
    node = node.kids[i];
  }
  node.items.append(px * 1024 + py);
  if (node.items.size > 8 && node.half > 1) {
    var h = node.half / 2;
    node.kids = list(qt_make(node.x, node.y, h), qt_make(node.x + node.half, node.y, h),
                     qt_make(node.x, node.y + node.half, h), qt_make(node.x + node.half, node.y + node.half, h));
    var held = node.items;
    node.items = null;
    for (p : held) qt_insert(node, p / 1024, p % 1024);
  }
};
var qt_count = function (node, x0, y0, x1, y1) {
  var size = node.half * 2;
  if (node.x >= x1 || node.y >= y1 || node.x + size <= x0 || node.y + size <= y0) return 0;
  var c = 0;
  if (node.kids == null) {
    for (p : node.items) {
      var px = p / 1024;
      var py = p % 1024;
      if (px >= x0 && px < x1 && py >= y0 && py < y1) c += 1;
    }
  } else {
    for (k : node.kids) c += qt_count(k, x0, y0, x1, y1);
  }
  return c;
};

function quadtree(n) {
  var seed = 7;
  var total = 0;
  var r = 0;
  while (r < n) {
    var root = qt_make(0, 0, 512);
    var i = 0;
    while (i < 300) {
      seed = (seed * 1103 + 12345) % 65536;
      var px = seed % 1024;
      seed = (seed * 1103 + 12345) % 65536;
      qt_insert(root, px, (seed % 1024 + px / 2) % 1024);
      i += 1;
    }
    var q = 0;
    while (q < 60) {
      seed = (seed * 1103 + 12345) % 65536;
      var x0 = seed % 900;
      var y0 = seed / 64 % 900;
      total = (total * 3 + qt_count(root, x0, y0, x0 + 40 + q * 2, y0 + 100 - q)) & 1048575;
      q += 1;
    }
    r += 1;
  }
  return total;
}

# A cutscene run by a tiny interpreter: commands are lists whose first element names the operation,
# the scene's variables live in a dict by name and its actors in a dict of dicts; jumps loop back.
function cutscene_run(script, vars, actors) {
  var pc = 0;
  var steps = 0;
  var said = 0;
  while (pc < script.size) {
    var cmd = script[pc];
    var op = cmd[0];
    pc += 1;
    steps += 1;
    if (op == 'say') {
      var who = actors[cmd[1]];
      who['lines'] = who['lines'] + 1;
      said = (said * 5 + cmd[2] + vars['mood']) & 65535;
    } else if (op == 'set') {
      vars[cmd[1]] = cmd[2];
    } else if (op == 'add') {
      vars[cmd[1]] = vars[cmd[1]] + cmd[2];
    } else if (op == 'move') {
      var a = actors[cmd[1]];
      a['x'] = a['x'] + cmd[2];
    } else if (op == 'wait') {
      vars['clock'] = vars['clock'] + cmd[1];
    } else if (op == 'jump_below') {
      if (vars[cmd[1]] < cmd[2]) pc = cmd[3];
    } else if (op == 'jump_above') {
      if (vars[cmd[1]] > cmd[2]) pc = cmd[3];
    } else if (op == 'jump_near') {
      if (abs(actors[cmd[1]]['x'] - actors[cmd[2]]['x']) < cmd[3]) pc = cmd[4];
    }
  }
  return (said + steps * 7 + vars['clock']) & 1048575;
}

function cutscene(n) {
  var script = list(list('set', 'round', 0), list('set', 'mood', 1),
                    list('say', 'mira', 10), list('move', 'mira', 3), list('say', 'tom', 11),
                    list('wait', 4), list('add', 'mood', 2), list('move', 'tom', -2),
                    list('jump_near', 'mira', 'tom', 6, 9), list('say', 'wren', 12),
                    list('add', 'round', 1), list('wait', 1), list('jump_below', 'round', 5, 2),
                    list('say', 'tom', 13), list('move', 'wren', 1), list('add', 'mood', -1),
                    list('jump_above', 'mood', 4, 14), list('say', 'mira', 14));
  var total = 0;
  var r = 0;
  while (r < n) {
    var vars = {'clock': r % 7, 'mood': 0};
    var actors = {'mira': {'x': r % 11, 'lines': 0}, 'tom': {'x': 20 + r % 5, 'lines': 0},
                  'wren': {'x': 5 + r % 3, 'lines': 0}};
    total = (total + cutscene_run(script, vars, actors) + actors['tom']['lines'] * 3 +
             actors['wren']['x']) & 1048575;
    r += 1;
  }
  return total;
}

# Fighting-game input matching: the last 16 inputs, shifted along a list as each new one comes,
# compared with ten move patterns by edit distance, two rows of the table reused and swapped.
function edit_distance(a, b, prev, cur) {
  var j = 0;
  while (j <= b.size) {
    prev[j] = j;
    j += 1;
  }
  var i = 1;
  while (i <= a.size) {
    cur[0] = i;
    var ai = a[i - 1];
    j = 1;
    while (j <= b.size) {
      var best = prev[j - 1] + (ai == b[j - 1] ? 0 : 1);
      var del = prev[j] + 1;
      if (del < best) best = del;
      var ins = cur[j - 1] + 1;
      if (ins < best) best = ins;
      cur[j] = best;
      j += 1;
    }
    var t = prev;
    prev = cur;
    cur = t;
    i += 1;
  }
  return prev[b.size];
}

function combos(n) {
  var moves = list(list(2, 3, 4, 1), list(4, 3, 2, 1), list(2, 2, 1), list(4, 1, 4, 1, 5),
                   list(3, 2, 3, 5), list(1, 1, 1, 1, 1, 1), list(2, 3, 4, 2, 3, 4, 5),
                   list(5, 4, 3, 2, 1), list(3, 3, 5), list(1, 2, 3, 4, 5, 1, 2, 3));
  var buffer = [n];  # not constants: fresh lists and dict on every call
  buffer[0] = 0;
  while (buffer.size < 16) buffer.append(0);
  var prev = [n];
  var cur = [n];
  while (prev.size < 12) {
    prev.append(0);
    cur.append(0);
  }
  var hits = {-1: n};
  var seed = 5;
  var total = 0;
  var r = 0;
  while (r < n) {
    var i = 0;
    while (i < 15) {
      buffer[i] = buffer[i + 1];
      i += 1;
    }
    seed = (seed * 1103 + 12345) % 65536;
    buffer[15] = 1 + seed / 16 % 5;
    var best = 100;
    var best_move = 0;
    var m = 0;
    for (move : moves) {
      var d = edit_distance(buffer, move, prev, cur) - (16 - move.size);
      if (d < best) {
        best = d;
        best_move = m;
      }
      m += 1;
    }
    hits[best_move] = hits.get_default(best_move, 0) + 1;
    total = (total + best * 3) & 1048575;
    r += 1;
  }
  for (k : hits.keys) total = (total + k * hits[k]) & 1048575;
  return total;
}

# A level description as nested dicts and lists (as a data file would load): walked recursively,
# each node filed in an index under its path joined from the names above it, hit points summed by
# kind; then nodes found again by paths built anew and changed.
var scene_build = function (depth, seed, kinds) {
  var node = {'kind': kinds[seed % 4], 'name': kinds[seed % 4] + seed % 17, 'hp': seed % 50,
              'children': [depth]};
  var kids = node['children'];
  kids.pop();
  if (depth > 0) {
    var k = 0;
    while (k < 3 + seed % 2) {
      kids.append(scene_build(depth - 1, (seed * 31 + k * 11 + depth) % 997, kinds));
      k += 1;
    }
  }
  return node;
};
var scene_walk = function (node, path, index, by_kind) {
  var here = path + '/' + node['name'];
  index[here] = node;
  var kind = node['kind'];
  by_kind[kind] = by_kind.get_default(kind, 0) + node['hp'];
  var count = 1;
  for (kid : node['children']) count += scene_walk(kid, here, index, by_kind);
  return count;
};

function scene(n) {
  var kinds = list('room', 'chest', 'door', 'enemy');
  var root = scene_build(4, 3, kinds);
  var first = [n];  # not a constant: a fresh list on every call
  first.pop();
  for (kid : root['children']) first.append(kid['name']);
  var total = 0;
  var r = 0;
  while (r < n) {
    var index = {'': r};  # not constants: a fresh dict every round
    var by_kind = {'': r};
    var count = scene_walk(root, '', index, by_kind);
    var found = 0;
    for (name : first) {
      var node = index.get_default('/' + root['name'] + '/' + name, null);
      if (node != null) {
        node['hp'] = (node['hp'] + 1) % 50;
        found += 1;
      }
    }
    total = (total + count + found * 7 + by_kind['enemy'] + index.size) & 1048575;
    r += 1;
  }
  return total;
}

# Loot drops: weighted tables of entries (name, weight, and a table to roll again in, or null),
# rolled through a random generator's method and a binary search over running weight totals; the
# drops counted by name.
class dice : object {
  var state = 1;
  function roll(limit) {
    this.state = (this.state * 1103 + 12345) % 65536;
    return this.state / 16 % limit;
  }
}
class loot_table : object {
  var names = null;
  var bounds = null;
  var nested = null;
  var total = 0;
  function add(name, weight, table) {
    this.total += weight;
    this.names.append(name);
    this.bounds.append(this.total);
    this.nested.append(table);
  }
  function pick(rng) {
    var x = rng.roll(this.total);
    var lo = 0;
    var hi = this.bounds.size - 1;
    while (lo < hi) {
      var mid = (lo + hi) / 2;
      if (this.bounds[mid] > x) hi = mid; else lo = mid + 1;
    }
    var inner = this.nested[lo];
    return inner == null ? this.names[lo] : inner.pick(rng);
  }
}
function make_loot_table(seed) {
  var t = loot_table(:total 0);
  t.names = [seed];
  t.names.pop();
  t.bounds = [seed];
  t.bounds.pop();
  t.nested = [seed];
  t.nested.pop();
  return t;
}

function drops(n) {
  var gems = make_loot_table(1);
  gems.add('ruby', 5, null);
  gems.add('emerald', 3, null);
  gems.add('diamond', 1, null);
  var gear = make_loot_table(2);
  gear.add('sword', 4, null);
  gear.add('shield', 4, null);
  gear.add('helm', 3, null);
  gear.add('bow', 2, null);
  gear.add('gems', 1, gems);
  var common = make_loot_table(3);
  common.add('coin', 40, null);
  common.add('arrow', 20, null);
  common.add('herb', 15, null);
  common.add('bone', 10, null);
  common.add('bread', 8, null);
  common.add('gear', 6, gear);
  common.add('gems', 2, gems);
  common.add('key', 1, null);
  var tables = list(common, common, gear, common);
  var rng = dice(:state 17);
  var counts = {'': n};  # not a constant: a fresh dict on every call
  var r = 0;
  while (r < n) {
    var got = tables[r % 4].pick(rng);
    counts[got] = counts.get_default(got, 0) + 1;
    r += 1;
  }
  var sum = 0;
  for (k : counts) sum = (sum + counts[k] * 3 + 1) & 1048575;
  return sum + counts['coin'] + counts['diamond'] * 100;
}

# A scene graph of 2D transforms as 3 x 3 matrices (nested lists of doubles): each node's transform
# composed from its parent's by a matrix product making new lists, then points carried to the screen
# and counted when they land on it.
function mat_mul(a, b) {
  var rows = [a];  # not a constant: a fresh list on every call
  rows.pop();
  for (ai : a) {
    rows.append(list(ai[0] * b[0][0] + ai[1] * b[1][0] + ai[2] * b[2][0],
                     ai[0] * b[0][1] + ai[1] * b[1][1] + ai[2] * b[2][1],
                     ai[0] * b[0][2] + ai[1] * b[1][2] + ai[2] * b[2][2]));
  }
  return rows;
}
function mat_local(c, s, tx, ty) {
  return list(list(c, 0.0 - s, tx), list(s, c, ty), list(0.0, 0.0, 1.0));
}

function xform(n) {
  var cosines = list(1.0, 0.9238795, 0.7071068, 0.3826834, 0.0, -0.3826834, -0.7071068, -0.9238795,
                     -1.0, -0.9238795, -0.7071068, -0.3826834, 0.0, 0.3826834, 0.7071068, 0.9238795);
  var points = list(list(1.0, 0.0), list(0.0, 2.0), list(-3.0, 1.5), list(2.5, -2.5),
                    list(4.0, 4.0), list(-1.0, -6.0));
  var seen = 0;
  var r = 0;
  while (r < n) {
    var parent = mat_local(1.0, 0.0, 160.0 + r % 50, 100.0);
    var k = 0;
    while (k < 24) {
      var a = (r + k * 3) % 16;
      var local = mat_local(cosines[a], cosines[(a + 12) % 16], 10.0 + k % 5 * 4.5, (k % 3) * 7.25 - 8.0);
      var world = mat_mul(parent, local);
      for (p : points) {
        var x = world[0][0] * p[0] + world[0][1] * p[1] + world[0][2];
        var y = world[1][0] * p[0] + world[1][1] * p[1] + world[1][2];
        if (x >= 0.0 && x < 320.0 && y >= 0.0 && y < 200.0) seen += 1;
      }
      if (k % 4 == 3) parent = world;
      k += 1;
    }
    seen = seen & 1048575;
    r += 1;
  }
  return seen;
}

# Shapes of a game's scripts written apart from all of the above.

# Sprite animations: a table of clips by name (frame numbers, seconds per frame, whether they loop,
# the clip that follows), 300 sprites advanced by float timers every frame; a clip that ends hands
# over to its follow-up, and now and then a sprite is made to attack or flinch.
class anim_sprite : object {
  var clip = 'idle';
  var frame = 0;
  var timer = 0.0;
  var speed = 1.0;
  var shown = 0;
}
function anim_clip(frames, seconds, loop, next) {
  return {'frames': frames, 'seconds': seconds, 'loop': loop, 'next': next};
}
function anim(n) {
  var clips = {'idle': anim_clip([0, 1, 2, 1], 0.25, true, 'idle'),
               'walk': anim_clip([3, 4, 5, 6, 7, 8], 0.1, true, 'walk'),
               'attack': anim_clip([9, 10, 11, 12], 0.07, false, 'idle'),
               'hurt': anim_clip([13, 14], 0.15, false, 'walk'),
               'cast': anim_clip([15, 16, 17, 18, 19], 0.12, false, 'attack')};
  var names = ['idle', 'walk', 'attack', 'hurt', 'cast'];
  var sprites = [n];
  sprites.pop();
  var k = 0;
  while (k < 300) {
    sprites.append(anim_sprite(:clip names[k % 5], :speed 0.75 + (k % 4) * 0.25));
    k += 1;
  }
  var dt = 1.0 / 60.0;
  var finished = 0;
  var seed = 7;
  var t = 0;
  while (t < n) {
    for (s : sprites) {
      var c = clips[s.clip];
      s.timer += dt * s.speed;
      var step = c['seconds'];
      while (s.timer >= step) {
        s.timer -= step;
        s.frame += 1;
        if (s.frame >= c['frames'].size) {
          if (c['loop']) {
            s.frame = 0;
          } else {
            finished += 1;
            s.clip = c['next'];
            s.frame = 0;
            c = clips[s.clip];
            step = c['seconds'];
          }
        }
      }
      s.shown = c['frames'][s.frame];
    }
    seed = (seed * 1103 + 12345) % 65536;
    if (seed % 7 == 0) {
      var hit = sprites[seed % 300];
      hit.clip = seed % 2 == 0 ? 'attack' : 'hurt';
      hit.frame = 0;
      hit.timer = 0.0;
    }
    t += 1;
  }
  var sum = finished;
  for (s : sprites) sum = (sum * 31 + s.shown + s.frame) & 1048575;
  return sum;
}

# A save game: the hero's state in nested dicts and lists written out as a list of tokens and a text
# joined from them, read back by a reader instance into fresh dicts and lists, compared with the
# original (==) and written again; the hero changes a little every round.
var save_flag_names = ['met_smith', 'door_3', 'bridge', 'ghost', 'well', 'crown', 'mill', 'boat'];
function save_hero(out, h) {
  out.append('hero');
  out.append(h['name']);
  out.append(h['level']);
  out.append(h['pos'][0]);
  out.append(h['pos'][1]);
  out.append(h['items'].size);
  for (it : h['items']) {
    out.append(it['id']);
    out.append(it['count']);
    out.append(it['wear']);
  }
  var flags = h['flags'];
  for (f : save_flag_names) {
    if (flags.contains(f)) {
      out.append(f);
      out.append((flags[f] ? 1 : 0));
    }
  }
  out.append('quests');
  out.append(h['quests'].size);
  for (q : h['quests']) {
    out.append(q['name']);
    out.append(q['stage']);
  }
}
class save_reader : object {
  var toks = null;
  var at = 0;
  function take() {
    var t = this.toks[this.at];
    this.at += 1;
    return t;
  }
  function hero() {
    this.take();
    var name = this.take();
    var level = this.take();
    var x = this.take();
    var y = this.take();
    var items = [this.at];
    items.pop();
    var count = this.take();
    while (items.size < count) {
      var id = this.take();
      var c = this.take();
      var wear = this.take();
      items.append({'id': id, 'count': c, 'wear': wear});
    }
    # The first flag (met_smith, never dropped) makes the dict, which is then fresh, not a constant.
    var tag = this.take();
    var flags = {tag: this.take() == 1};
    tag = this.take();
    while (tag != 'quests') {
      flags[tag] = this.take() == 1;
      tag = this.take();
    }
    var quests = [count];
    quests.pop();
    count = this.take();
    while (quests.size < count) {
      var qname = this.take();
      var stage = this.take();
      quests.append({'name': qname, 'stage': stage});
    }
    return {'name': name, 'level': level, 'pos': [x, y], 'items': items, 'flags': flags, 'quests': quests};
  }
}
function save_text(toks) {
  var text = 'save';
  for (t : toks) text = text + '|' + t;
  return text;
}
function savefile(n) {
  var items = [n];
  items.pop();
  var k = 0;
  while (k < 6) {
    items.append({'id': 'item' + k, 'count': k + 1, 'wear': 0});
    k += 1;
  }
  var hero = {'name': 'Ayla', 'level': 1, 'pos': [10, 20], 'items': items,
              'flags': {'met_smith': n > 0, 'bridge': n < 0}, 'quests': [{'name': 'well', 'stage': n * 0}]};
  var same = 0;
  var sum = 0;
  var r = 0;
  while (r < n) {
    var toks = [r];
    toks.pop();
    save_hero(toks, hero);
    var text = save_text(toks);
    var loaded = save_reader(:toks toks).hero();
    if (loaded == hero) same += 1;
    var again = [r];
    again.pop();
    save_hero(again, loaded);
    if (save_text(again) == text) same += 1;
    sum = (sum + toks.size * 3 + loaded['level']) & 1048575;
    # The hero moves on.
    hero = loaded;
    hero['pos'] = [hero['pos'][0] + r % 3 - 1, hero['pos'][1] + r % 5 - 2];
    if (r % 50 == 49) hero['level'] = hero['level'] + 1;
    var it = hero['items'][r % hero['items'].size];
    it['wear'] = (it['wear'] + 1) % 20;
    if (r % 97 == 0 && hero['items'].size < 14) hero['items'].append({'id': 'loot' + r % 7, 'count': 1, 'wear': 0});
    var f = save_flag_names[r % 8];
    hero['flags'][f] = r % 3 == 0;
    var quests = hero['quests'];
    var q = quests[r % quests.size];
    q['stage'] = q['stage'] + 1;
    if (q['stage'] > 5 && quests.size < 6) quests.append({'name': save_flag_names[r % 8], 'stage': 0});
    r += 1;
  }
  return same * 1000 + sum % 1000;
}

# Callable instances standing in for closures: a counter, cooldowns and a random source whose
# op_call changes their own state, and scalings handed to helpers that call them like functions.
class fn_counter : object {
  var count = 0;
  var step = 1;
  function op_call() {
    this.count += this.step;
    return this.count;
  }
}
class fn_cooldown : object {
  var left = 0;
  var every = 5;
  var fired = 0;
  function op_call() {
    if (this.left > 0) {
      this.left -= 1;
      return false;
    }
    this.left = this.every;
    this.fired += 1;
    return true;
  }
}
class fn_rng : object {
  var seed = 1;
  function op_call(limit) {
    this.seed = (this.seed * 1103 + 12345) % 65536;
    return this.seed % limit;
  }
}
class fn_scaled : object {
  var k = 1;
  var add = 0;
  function op_call(x) { return x * this.k + this.add; }
}
function fn_apply_all(xs, f) {
  var s = 0;
  for (x : xs) s += f(x);
  return s;
}
function fn_repeat(times, f) {
  var got = 0;
  var i = 0;
  while (i < times) {
    if (f()) got += 1;
    i += 1;
  }
  return got;
}
function functors(n) {
  var ids = fn_counter(:step 1);
  var rng = fn_rng(:seed 5);
  var cds = [fn_cooldown(:every 3), fn_cooldown(:every 5), fn_cooldown(:every 11)];
  var maps = [fn_scaled(:k 2, :add 1), fn_scaled(:k 3, :add -4), fn_scaled(:k 1, :add 7)];
  var xs = [1, 2, 3, 4, 5, 6, 7, 8];
  var total = 0;
  var r = 0;
  while (r < n) {
    var id = ids();
    var f = maps[rng(3)];
    total = (total + fn_apply_all(xs, f) + id) & 1048575;
    for (c : cds) {
      if (c()) total += 1;
    }
    total += fn_repeat(4, cds[r % 3]);
    r += 1;
  }
  return total + cds[0].fired + cds[2].fired * 7 + ids.count % 1000;
}

# Cave generation on a tile grid kept in a class answering two-index op_get_item and op_set_item
# (cells outside read as wall): random fill, four smoothing passes by the walls around each cell,
# then the open regions labelled by flood fill with a list as the stack.
class cave_grid : object {
  var w = 0;
  var h = 0;
  var cells = null;
  function op_init(w0, h0) {
    this.w = w0;
    this.h = h0;
    var c = [w0];
    c.pop();
    var i = 0;
    while (i < w0 * h0) {
      c.append(0);
      i += 1;
    }
    this.cells = c;
  }
  function op_get_item(x, y) {
    if (x < 0 || y < 0 || x >= this.w || y >= this.h) return 1;
    return this.cells[y * this.w + x];
  }
  function op_set_item(x, y, v) {
    this.cells[y * this.w + x] = v;
    return v;
  }
}
function caves(n) {
  var seed = 3;
  var total = 0;
  var r = 0;
  while (r < n) {
    var g = cave_grid(40, 30);
    var y = 0;
    while (y < 30) {
      var x = 0;
      while (x < 40) {
        seed = (seed * 1103 + 12345) % 65536;
        g[x, y] = seed % 100 < 45 ? 1 : 0;
        x += 1;
      }
      y += 1;
    }
    var pass = 0;
    while (pass < 4) {
      var next = cave_grid(40, 30);
      y = 0;
      while (y < 30) {
        var x = 0;
        while (x < 40) {
          var walls = g[x - 1, y - 1] + g[x, y - 1] + g[x + 1, y - 1] + g[x - 1, y] + g[x + 1, y] +
                      g[x - 1, y + 1] + g[x, y + 1] + g[x + 1, y + 1];
          next[x, y] = walls > 4 || (walls == 4 && g[x, y] == 1) ? 1 : 0;
          x += 1;
        }
        y += 1;
      }
      g = next;
      pass += 1;
    }
    var label = 2;
    var biggest = 0;
    y = 0;
    while (y < 30) {
      var x = 0;
      while (x < 40) {
        if (g[x, y] == 0) {
          var size = 0;
          var stack = [x, y];
          g[x, y] = label;
          while (!stack.empty()) {
            var cy = stack.pop();
            var cx = stack.pop();
            size += 1;
            if (g[cx + 1, cy] == 0) {
              g[cx + 1, cy] = label;
              stack.append(cx + 1);
              stack.append(cy);
            }
            if (g[cx - 1, cy] == 0) {
              g[cx - 1, cy] = label;
              stack.append(cx - 1);
              stack.append(cy);
            }
            if (g[cx, cy + 1] == 0) {
              g[cx, cy + 1] = label;
              stack.append(cx);
              stack.append(cy + 1);
            }
            if (g[cx, cy - 1] == 0) {
              g[cx, cy - 1] = label;
              stack.append(cx);
              stack.append(cy - 1);
            }
          }
          if (size > biggest) biggest = size;
          label += 1;
        }
        x += 1;
      }
      y += 1;
    }
    total = (total * 7 + label * 1000 + biggest) & 1048575;
    r += 1;
  }
  return total;
}

# A* over a 48 x 48 grid of walls: open nodes are instances ordered by op_lt (f, then h) in a
# binary heap kept in a list, compared with <; the best cost of each cell in a list.
class astar_node : object {
  var cell = 0;
  var g = 0;
  var h = 0;
  var f = 0;
  function op_lt(o) { return this.f < o.f || (this.f == o.f && this.h < o.h); }
}
function astar_push(heap, nd) {
  heap.append(nd);
  var i = heap.size - 1;
  while (i > 0) {
    var p = (i - 1) / 2;
    if (heap[i] < heap[p]) {
      var t = heap[i];
      heap[i] = heap[p];
      heap[p] = t;
      i = p;
    } else {
      break;
    }
  }
}
function astar_pop(heap) {
  var top = heap[0];
  var last = heap.pop();
  var n = heap.size;
  if (n > 0) {
    heap[0] = last;
    var i = 0;
    while (true) {
      var l = i * 2 + 1;
      var m = i;
      if (l < n && heap[l] < heap[m]) m = l;
      if (l + 1 < n && heap[l + 1] < heap[m]) m = l + 1;
      if (m == i) break;
      var t = heap[i];
      heap[i] = heap[m];
      heap[m] = t;
      i = m;
    }
  }
  return top;
}
function astar(n) {
  var size = 48;
  var walls = [n];
  walls.pop();
  var seed = 21;
  var k = 0;
  while (k < size * size) {
    seed = (seed * 1103 + 12345) % 65536;
    walls.append((seed % 100 < 28 ? 1 : 0));
    k += 1;
  }
  var dirs = [[1, 0], [-1, 0], [0, 1], [0, -1]];
  var total = 0;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var start = seed % (size * size);
    seed = (seed * 1103 + 12345) % 65536;
    var goal = seed % (size * size);
    walls[start] = 0;
    walls[goal] = 0;
    var gx = goal % size;
    var gy = goal / size;
    var best = [r];
    best.pop();
    k = 0;
    while (k < size * size) {
      best.append(1000000);
      k += 1;
    }
    var heap = [r];
    heap.pop();
    var h0 = abs(start % size - gx) + abs(start / size - gy);
    astar_push(heap, astar_node(:cell start, :g 0, :h h0, :f h0));
    best[start] = 0;
    var found = -1;
    var expanded = 0;
    while (!heap.empty()) {
      var cur = astar_pop(heap);
      if (cur.g > best[cur.cell]) continue;
      expanded += 1;
      if (cur.cell == goal) {
        found = cur.g;
        break;
      }
      var cx = cur.cell % size;
      var cy = cur.cell / size;
      for (d : dirs) {
        var nx = cx + d[0];
        var ny = cy + d[1];
        if (nx < 0 || ny < 0 || nx >= size || ny >= size) continue;
        var c = ny * size + nx;
        if (walls[c] == 1) continue;
        var g = cur.g + 1;
        if (g < best[c]) {
          best[c] = g;
          var h = abs(nx - gx) + abs(ny - gy);
          astar_push(heap, astar_node(:cell c, :g g, :h h, :f g + h));
        }
      }
    }
    total = (total + found * 100 + expanded) & 16777215;
    r += 1;
  }
  return total;
}

# Waves of enemies spawned from data: per-kind templates (dicts of keyword arguments) spread into
# the class call with ** beside the named position, bonuses computed by a function called with a
# list spread by *, defaults left to the function.
class sp_enemy : object {
  var kind = '';
  var hp = 1;
  var speed = 1;
  var dmg = 1;
  var x = 0;
  var y = 0;
  var armor = 0;
  var loot = '';
}
function sp_bonus(hp, dmg, wave, scale = 2, cap = 40) {
  var b = (hp + dmg * scale + wave) % cap;
  return b;
}
function spawner(n) {
  var templates = {'goblin': {'kind': 'goblin', 'hp': 7, 'speed': 3, 'dmg': 2, 'loot': 'coin'},
                   'orc': {'kind': 'orc', 'hp': 15, 'speed': 2, 'dmg': 5, 'loot': 'axe'},
                   'bat': {'kind': 'bat', 'hp': 3, 'speed': 6, 'dmg': 1},
                   'troll': {'kind': 'troll', 'hp': 40, 'speed': 1, 'dmg': 9, 'loot': 'club', 'armor': 3}};
  var kinds = ['goblin', 'orc', 'bat', 'goblin', 'troll', 'bat'];
  var loot = {'': n * 0};
  var total = 0;
  var r = 0;
  while (r < n) {
    var wave = [r];
    wave.pop();
    var i = 0;
    while (i < 12) {
      var e = sp_enemy(:x i * 16, :y r % 50, **templates[kinds[(r + i) % 6]]);
      if (i % 4 == 0) e.armor += sp_bonus(*[e.hp, e.dmg, r % 10]);
      wave.append(e);
      i += 1;
    }
    for (e : wave) {
      total = (total + e.hp * e.speed + e.dmg + e.x + e.y + e.armor) & 1048575;
      loot[e.loot] = loot.get_default(e.loot, 0) + 1;
    }
    r += 1;
  }
  return total + loot[''] % 1000 + loot['club'] % 997;
}

# Hitboxes as integer boxes moved by integer vectors: 60 movers step by their velocity, their box
# (a shape box moved to the position) tested against walls by the corners; movers near the player
# (magnitute_squared of the difference) are knocked back by vector arithmetic.
class hb_mover : object {
  var pos = null;
  var vel = null;
  var hits = 0;
}
function hb_overlap(a, b) {
  var amin = a.min;
  var amax = a.max;
  var bmin = b.min;
  var bmax = b.max;
  return amin.x < bmax.x && bmin.x < amax.x && amin.y < bmax.y && bmin.y < amax.y;
}
function hitboxes(n) {
  var shape = box_from_min_max(vec(-4, -6), vec(4, 6));
  var walls = [box_from_min_max(vec(0, 0), vec(320, 8)), box_from_min_max(vec(0, 192), vec(320, 200)),
               box_from_min_max(vec(0, 0), vec(8, 200)), box_from_min_max(vec(312, 0), vec(320, 200)),
               box_from_min_max(vec(100, 60), vec(140, 80)), box_from_min_max(vec(200, 120), vec(220, 170))];
  var movers = [n];
  movers.pop();
  var k = 0;
  while (k < 60) {
    movers.append(hb_mover(:pos vec(20 + k * 4 % 280, 20 + k * 7 % 160), :vel vec(k % 5 - 2, k % 3 + 1)));
    k += 1;
  }
  var player_shape = box_from_min_max(vec(-6, -6), vec(6, 6));
  var contacts = 0;
  var t = 0;
  while (t < n) {
    var player = vec(160 + (t % 80) - 40, 100 + (t % 60) - 30);
    var player_box = player_shape + player;
    for (m : movers) {
      var next = m.pos + m.vel;
      var b = shape + next;
      var blocked = false;
      for (w : walls) {
        if (hb_overlap(b, w)) {
          blocked = true;
          break;
        }
      }
      if (blocked) {
        m.vel = m.vel * -1;
        m.hits += 1;
      } else {
        m.pos = next;
      }
      var d = m.pos - player;
      if (d.magnitute_squared() < 100) {
        if (hb_overlap(shape + m.pos, player_box)) contacts += 1;
        m.pos = m.pos + d / 2;
      }
    }
    t += 1;
  }
  var sum = contacts;
  for (m : movers) sum = (sum * 17 + m.pos.x * 3 + m.pos.y + m.hits) & 1048575;
  return sum;
}

# Game AI search: tic-tac-toe positions after a few seeded moves solved by negamax with alpha-beta
# pruning; the board a list, moves made and unmade around each recursive call.
var ttt_lines = [[0, 1, 2], [3, 4, 5], [6, 7, 8], [0, 3, 6], [1, 4, 7], [2, 5, 8], [0, 4, 8], [2, 4, 6]];
function ttt_winner(b) {
  for (l : ttt_lines) {
    var v = b[l[0]];
    if (v != 0 && v == b[l[1]] && v == b[l[2]]) return v;
  }
  return 0;
}
var ttt_search = function (b, player, alpha, beta, depth) {
  var w = ttt_winner(b);
  if (w != 0) return w == player ? 10 - depth : depth - 10;
  var best = -100;
  var moved = false;
  var i = 0;
  while (i < 9) {
    if (b[i] == 0) {
      moved = true;
      b[i] = player;
      var s = -ttt_search(b, -player, -beta, -alpha, depth + 1);
      b[i] = 0;
      if (s > best) best = s;
      if (best > alpha) alpha = best;
      if (alpha >= beta) break;
    }
    i += 1;
  }
  return moved ? best : 0;
};
function negamax(n) {
  var seed = 5;
  var total = 0;
  var r = 0;
  while (r < n) {
    var b = [r * 0, 0, 0, 0, 0, 0, 0, 0, 0];
    var player = 1;
    var moves = 2 + r % 3;
    while (moves > 0) {
      seed = (seed * 1103 + 12345) % 65536;
      var i = seed % 9;
      while (b[i] != 0) i = (i + 1) % 9;
      b[i] = player;
      player = -player;
      moves -= 1;
    }
    var score = (ttt_winner(b) != 0 ? 50 : ttt_search(b, player, -100, 100, 0));
    total = (total * 3 + score + 20) & 1048575;
    r += 1;
  }
  return total;
}

# A card game's piles as lists: hands drawn from the draw pile, compared with the hand before (==)
# and searched with contains; the discard pile grown by joining lists with +, and shuffled back by
# cutting it into slices (copied by a helper) riffled together by a seeded choice.
var deck_seed = 9;
function deck_slice(xs, from, to) {
  var out = [from];
  out.pop();
  var i = from;
  while (i < to) {
    out.append(xs[i]);
    i += 1;
  }
  return out;
}
function deck_riffle(pile) {
  var half = pile.size / 2;
  var a = deck_slice(pile, 0, half);
  var b = deck_slice(pile, half, pile.size);
  var out = [half];
  out.pop();
  var i = 0;
  var j = 0;
  while (i < a.size || j < b.size) {
    deck_seed = (deck_seed * 1103 + 12345) % 65536;
    if (j >= b.size || (i < a.size && deck_seed % 2 == 0)) {
      out.append(a[i]);
      i += 1;
    } else {
      out.append(b[j]);
      j += 1;
    }
  }
  var cut = deck_seed % out.size;
  return deck_slice(out, cut, out.size) + deck_slice(out, 0, cut);
}
function deck(n) {
  deck_seed = 9;
  var draw = [n];
  draw.pop();
  var k = 0;
  while (k < 52) {
    draw.append(k);
    k += 1;
  }
  var discard = [n];
  discard.pop();
  var last = [n];
  last.pop();
  var total = 0;
  var r = 0;
  while (r < n) {
    var hand = [r];
    hand.pop();
    while (hand.size < 5) {
      if (draw.empty()) {
        draw = deck_riffle(discard);
        discard = [r];
        discard.pop();
      }
      hand.append(draw.pop());
    }
    if (hand == last) total += 1000;
    if (hand.contains(0) || hand.contains(13)) total += 3;
    discard = discard + hand;
    last = hand;
    total = (total + hand[0] * 7 + hand[4]) & 1048575;
    r += 1;
  }
  return total;
}
# --- Shapes of a game's scripts written apart from all of the above ---

# Input history in ring buffers: a class holding a list of fixed capacity with the index of its
# oldest entry and a count; a push past capacity drops the oldest, a pop takes from the front, a
# running sum follows what enters and leaves, and recent entries are read back by index arithmetic.
class rb_ring : object {
  var items = null;
  var head = 0;
  var count = 0;
  var cap = 0;
  var sum = 0;
  function op_init(cap) {
    var items = [cap];
    items.pop();
    var i = 0;
    while (i < cap) {
      items.append(0);
      i += 1;
    }
    this.items = items;
    this.cap = cap;
  }
  function push(v) {
    if (this.count == this.cap) {
      this.sum -= this.items[this.head];
      this.head = (this.head + 1) % this.cap;
      this.count -= 1;
    }
    this.items[(this.head + this.count) % this.cap] = v;
    this.count += 1;
    this.sum += v;
  }
  function pop() {
    if (this.count == 0) return -1;
    var v = this.items[this.head];
    this.head = (this.head + 1) % this.cap;
    this.count -= 1;
    this.sum -= v;
    return v;
  }
  # The k-th newest entry (0 is the newest).
  function recent(k) { return this.items[(this.head + this.count - 1 - k) % this.cap]; }
}
function ring(n) {
  var inputs = rb_ring(16);
  var delays = rb_ring(7);
  var seed = 3;
  var total = 0;
  var combos = 0;
  var t = 0;
  while (t < n) {
    seed = (seed * 1103 + 12345) % 65536;
    inputs.push(seed / 64 % 9);
    if (inputs.count >= 3 && inputs.recent(0) == inputs.recent(2) && inputs.recent(1) != inputs.recent(0))
      combos += 1;
    if (seed % 3 == 0) delays.push(t & 255);
    if (seed % 5 < 2) total += delays.pop() + 1;
    if (t % 8 == 7) {
      while (inputs.count > 10) total += inputs.pop();
    }
    total = (total + inputs.sum * 3 + delays.count) & 1048575;
    t += 1;
  }
  return total * 8 + combos % 8;
}

# Autotiling: a 32 x 32 map of walls in row lists, a few cells flipped every round; each wall's
# neighbours packed into a mask of bits (four edges, and a corner only where both of its edges are
# walls), the mask turned into a tile through a table of 256 entries, the tiles counted by kind.
function autotile(n) {
  var size = 32;
  var tile_of = [n];
  tile_of.pop();
  var m = 0;
  while (m < 256) {
    var bits = 0;
    var b = m;
    while (b != 0) {
      bits += b & 1;
      b = b >> 1;
    }
    tile_of.append((m * 7 + bits) % 47);
    m += 1;
  }
  var counts = [n];
  counts.pop();
  while (counts.size < 47) counts.append(0);
  var seed = 17;
  var grid = [n];
  grid.pop();
  var gy = 0;
  while (gy < size) {
    var row = [gy];
    row.pop();
    var gx = 0;
    while (gx < size) {
      seed = (seed * 1103 + 12345) % 65536;
      var edge = gx == 0 || gy == 0 || gx == size - 1 || gy == size - 1;
      row.append((edge || seed % 5 < 2 ? 1 : 0));
      gx += 1;
    }
    grid.append(row);
    gy += 1;
  }
  var total = 0;
  var r = 0;
  while (r < n) {
    var k = 0;
    while (k < 8) {
      seed = (seed * 1103 + 12345) % 65536;
      var cx = 1 + seed % (size - 2);
      var cy = 1 + seed / 32 % (size - 2);
      grid[cy][cx] = 1 - grid[cy][cx];
      k += 1;
    }
    var mixed = 0;
    var y = 1;
    while (y < size - 1) {
      var above = grid[y - 1];
      var here = grid[y];
      var below = grid[y + 1];
      var x = 1;
      while (x < size - 1) {
        if (here[x] != 0) {
          var mask = 0;
          if (above[x] != 0) mask |= 1;
          if (here[x + 1] != 0) mask |= 4;
          if (below[x] != 0) mask |= 16;
          if (here[x - 1] != 0) mask |= 64;
          if ((mask & 5) == 5 && above[x + 1] != 0) mask |= 2;
          if ((mask & 20) == 20 && below[x + 1] != 0) mask |= 8;
          if ((mask & 80) == 80 && below[x - 1] != 0) mask |= 32;
          if ((mask & 65) == 65 && above[x - 1] != 0) mask |= 128;
          var tile = tile_of[mask];
          counts[tile] += 1;
          mixed = (mixed * 31 + tile) & 1048575;
        }
        x += 1;
      }
      y += 1;
    }
    total = (total + mixed) & 1048575;
    r += 1;
  }
  for (c : counts) total = (total * 7 + c) & 1048575;
  return total;
}

# Fog of war on a sparse map: the cells a wandering scout sees are filed in a dict under keys joined
# from the two coordinates ("x,y", negative ones too); newly seen cells count their seen neighbours
# through keys built anew; every 64 steps the map is forgotten and the cells left are weighed.
function fog_key(x, y) { return '' + x + ',' + y; }
function fog(n) {
  var seen = {'origin': n};
  var x = 0;
  var y = 0;
  var seed = 5;
  var fresh = 0;
  var touching = 0;
  var total = 0;
  var t = 0;
  while (t < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var dir = seed / 8 % 4;
    if (dir == 0) x += 1;
    else if (dir == 1) x -= 1;
    else if (dir == 2) y += 1;
    else y -= 1;
    var dy = -2;
    while (dy <= 2) {
      var dx = -2;
      while (dx <= 2) {
        if (abs(dx) + abs(dy) <= 2) {
          var key = fog_key(x + dx, y + dy);
          if (!seen.contains(key)) {
            seen[key] = t;
            fresh += 1;
            if (seen.contains(fog_key(x + dx + 1, y + dy))) touching += 1;
            if (seen.contains(fog_key(x + dx - 1, y + dy))) touching += 1;
            if (seen.contains(fog_key(x + dx, y + dy + 1))) touching += 1;
            if (seen.contains(fog_key(x + dx, y + dy - 1))) touching += 1;
          }
        }
        dx += 1;
      }
      dy += 1;
    }
    if (t % 64 == 63) {
      var sum = 0;
      for (key : seen.keys) sum = (sum + seen[key] % 1000) & 1048575;
      total = (total + sum + seen.size) & 1048575;
      seen = {'origin': t};
    }
    t += 1;
  }
  return (total * 31 + fresh * 7 + touching) & 16777215;
}

# Crafting from recipes: each recipe (a dict in a dict by item name) says how many it makes and
# lists its parts as [name, count] lists; making an item takes what the pack holds and makes the
# missing parts by recursion; when a base material runs out the pack is restored from a copy.
var cr_recipes = {
  'plank': {'makes': 4, 'parts': [['log', 1]]},
  'stick': {'makes': 2, 'parts': [['plank', 1]]},
  'nail': {'makes': 8, 'parts': [['ore', 1]]},
  'handle': {'makes': 1, 'parts': [['stick', 2], ['cloth', 1]]},
  'board': {'makes': 1, 'parts': [['plank', 2], ['nail', 2]]},
  'blade': {'makes': 1, 'parts': [['ore', 3], ['coal', 1]]},
  'sword': {'makes': 1, 'parts': [['blade', 1], ['handle', 1]]},
  'shield': {'makes': 1, 'parts': [['board', 3], ['nail', 4], ['cloth', 1]]},
  'axe': {'makes': 1, 'parts': [['blade', 1], ['stick', 2]]},
  'chest': {'makes': 1, 'parts': [['board', 4], ['nail', 6]]},
  'torch': {'makes': 4, 'parts': [['stick', 1], ['coal', 1], ['cloth', 1]]}
};
var cr_make = function (pack, item, count) {
  var have = pack.get_default(item, 0);
  if (have >= count) {
    pack[item] = have - count;
    return true;
  }
  if (!cr_recipes.contains(item)) return false;
  var recipe = cr_recipes[item];
  var makes = recipe['makes'];
  var batches = (count - have + makes - 1) / makes;
  for (part : recipe['parts']) {
    if (!cr_make(pack, part[0], part[1] * batches)) return false;
  }
  pack[item] = have + batches * makes - count;
  return true;
};
function craft(n) {
  var goals = ['sword', 'shield', 'axe', 'chest', 'torch', 'board', 'handle'];
  var bases = ['log', 'ore', 'coal', 'cloth'];
  var made = {'sword': n * 0, 'shield': 0, 'axe': 0, 'chest': 0, 'torch': 0, 'board': 0, 'handle': 0};
  var pack = {'log': n};
  var failed = 0;
  var seed = 7;
  var r = 0;
  while (r < n) {
    if (r % 20 == 0) pack = {'log': 10 + r % 7, 'ore': 12, 'coal': 6, 'cloth': 5 + r % 3};
    seed = (seed * 1103 + 12345) % 65536;
    var base = bases[seed % 4];
    pack[base] = pack.get_default(base, 0) + 1 + seed / 16 % 3;
    var goal = goals[seed / 64 % 7];
    var before = pack + {};
    if (cr_make(pack, goal, 1)) {
      made[goal] += 1;
    } else {
      pack = before;
      failed += 1;
    }
    r += 1;
  }
  var total = failed;
  for (g : goals) total = (total * 13 + made[g]) & 1048575;
  for (b : bases) total = (total * 7 + pack.get_default(b, 0)) & 1048575;
  return total;
}

# Platformer physics in fixed point: 64 bodies whose positions and speeds are ints in 256ths of a
# pixel, kept in parallel lists; gravity, friction by multiplying and shifting right (negative
# speeds round down), landing on a height map of columns, bouncing off the sides, jumping when a
# seeded draw says so.
function fixed(n) {
  var ground = [n];
  ground.pop();
  var xs = [n];
  xs.pop();
  var ys = [n];
  ys.pop();
  var vxs = [n];
  vxs.pop();
  var vys = [n];
  vys.pop();
  var k = 0;
  while (k < 64) {
    ground.append(160 + k * 37 % 23 - k % 9 * 3);
    xs.append((k * 8 + 4) << 8);
    ys.append(k * 256);
    vxs.append((k % 7 - 3) * 300);
    vys.append(0);
    k += 1;
  }
  var seed = 21;
  var bumps = 0;
  var landings = 0;
  var jumps = 0;
  var t = 0;
  while (t < n) {
    var i = 0;
    while (i < 64) {
      var vx = (vxs[i] * 250) >> 8;
      var vy = vys[i] + 90;
      if (vy > 2048) vy = 2048;
      var x = xs[i] + vx;
      var y = ys[i] + vy;
      if (x < 0) {
        x = -x;
        vx = -vx;
        bumps += 1;
      } else if (x >= 131072) {
        x = 262143 - x;
        vx = -vx;
        bumps += 1;
      }
      var floor = ground[x >> 11] << 8;
      if (y >= floor) {
        y = floor;
        if (vy > 512) landings += 1;
        vy = -(vy * 96 >> 8);
        vx = (vx * 200) >> 8;
        seed = (seed * 1103 + 12345) % 65536;
        if (seed % 11 == 0) {
          vy = -1800 - seed % 512;
          vx += (seed / 8 % 5 - 2) * 256;
          jumps += 1;
        }
      }
      xs[i] = x;
      ys[i] = y;
      vxs[i] = vx;
      vys[i] = vy;
      i += 1;
    }
    t += 1;
  }
  var total = bumps * 7 + landings * 3 + jumps;
  k = 0;
  while (k < 64) {
    total = (total * 31 + (xs[k] >> 8) + (ys[k] >> 8) + vxs[k] % 97) & 1048575;
    k += 1;
  }
  return total;
}

# An object pool of bullets: 128 instances made once and reused, the free ones' indices kept in a
# list used as a stack; fired bullets move each tick through a method, are tested against a moving
# target box and handed back to the pool when they hit, leave the screen or grow old; the list of
# live ones compacted in place.
class pl_bullet : object {
  var x = 0;
  var y = 0;
  var vx = 0;
  var vy = 0;
  var age = 0;
  var live = false;
  function fire(x0, y0, vx0, vy0) {
    this.x = x0;
    this.y = y0;
    this.vx = vx0;
    this.vy = vy0;
    this.age = 0;
    this.live = true;
  }
  function step() {
    this.x += this.vx;
    this.y += this.vy;
    this.age += 1;
    return this.x >= 0 && this.x < 640 && this.y >= 0 && this.age < 90;
  }
}
function pool(n) {
  var bullets = [n];
  bullets.pop();
  var free = [n];
  free.pop();
  var k = 0;
  while (k < 128) {
    bullets.append(pl_bullet());
    free.append(127 - k);
    k += 1;
  }
  var active = [n];
  active.pop();
  var seed = 13;
  var hits = 0;
  var expired = 0;
  var dropped = 0;
  var total = 0;
  var t = 0;
  while (t < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var shots = seed % 4;
    while (shots > 0) {
      if (free.empty()) {
        dropped += 1;
      } else {
        var i = free.pop();
        seed = (seed * 1103 + 12345) % 65536;
        bullets[i].fire(320, 470, seed % 13 - 6, -4 - seed / 16 % 5);
        active.append(i);
      }
      shots -= 1;
    }
    var tx = 100 + t % 440;
    var kept = 0;
    var j = 0;
    while (j < active.size) {
      var i = active[j];
      var b = bullets[i];
      var alive = b.step();
      if (alive && b.x >= tx - 12 && b.x <= tx + 12 && b.y >= 40 && b.y <= 64) {
        hits += 1;
        alive = false;
      }
      if (alive) {
        active[kept] = i;
        kept += 1;
      } else {
        if (b.age >= 90) expired += 1;
        b.live = false;
        free.append(i);
      }
      j += 1;
    }
    while (active.size > kept) active.pop();
    total = (total + kept * 3 + free.size) & 1048575;
    t += 1;
  }
  return (total * 31 + hits * 7 + expired * 3 + dropped) & 16777215;
}

# A tiny bytecode machine for enemy scripts: programs are lists of ints (an opcode and its operand),
# run by a loop whose long chain of if / else if compares the opcode with numbers; a stack in a list
# grown and popped, registers in a list, jumps back while a counter runs down.
var vm_programs = [
  # r1 = (r1 * 3 + r0) & 1023 while r0 counts down; r1 emitted
  [1, 0, 8, 15, 1, 1, 0, 3, 5, 0, 1, 0, 3, 0, 0, 1023, 14, 0, 2, 1, 1, 0, 0, 1, 4, 0, 2, 0, 7, 0,
   1, 1, 11, 0, 12, 0],
  # r2 counted up to r0, the values below r3 emitted, the squares summed into r1
  [0, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 20, 1, 2, 1, 3, 10, 0, 8, 12, 1, 2, 11, 0, 1, 2, 9, 0, 5, 0,
   1, 1, 3, 0, 2, 1, 13, 2, 7, 2, 1, 1, 11, 0, 12, 0],
  # a patrol: r2 steps by r4 between 0 and r0 for 60 moves, turning at the ends (r1 counts turns)
  [0, 60, 2, 3, 1, 3, 8, 26, 1, 2, 1, 4, 3, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 16, 0, 0, 1, 2, 10, 0,
   15, 21, 13, 1, 0, 0, 1, 4, 4, 0, 2, 4, 1, 3, 0, 1, 4, 0, 2, 3, 7, 2, 1, 1, 11, 0, 1, 2, 11, 0,
   0, 7, 1, 0, 6, 0, 11, 0, 12, 0]
];
function vm_run(code, regs) {
  var stack = [regs.size];
  stack.pop();
  var out = 0;
  var pc = 0;
  var steps = 0;
  while (true) {
    var op = code[pc];
    var arg = code[pc + 1];
    pc += 2;
    steps += 1;
    if (op == 0) {
      stack.append(arg);
    } else if (op == 1) {
      stack.append(regs[arg]);
    } else if (op == 2) {
      regs[arg] = stack.pop();
    } else if (op == 3) {
      var b = stack.pop();
      stack.append(stack.pop() + b);
    } else if (op == 4) {
      var b = stack.pop();
      stack.append(stack.pop() - b);
    } else if (op == 5) {
      var b = stack.pop();
      stack.append(stack.pop() * b);
    } else if (op == 6) {
      var b = stack.pop();
      stack.append(stack.pop() % b);
    } else if (op == 7) {
      pc = arg * 2;
    } else if (op == 8) {
      if (stack.pop() == 0) pc = arg * 2;
    } else if (op == 9) {
      var b = stack.pop();
      stack.append(b);
      stack.append(b);
    } else if (op == 10) {
      var b = stack.pop();
      stack.append((stack.pop() < b ? 1 : 0));
    } else if (op == 11) {
      out = (out * 17 + stack.pop()) & 1048575;
    } else if (op == 13) {
      regs[arg] += 1;
    } else if (op == 14) {
      var b = stack.pop();
      stack.append(stack.pop() & b);
    } else if (op == 15) {
      if (stack.pop() != 0) pc = arg * 2;
    } else if (op == 12) {
      break;
    }
  }
  return (out * 16 + steps % 16) & 16777215;
}
function vm(n) {
  var total = 0;
  var r = 0;
  while (r < n) {
    var regs = [8 + r % 9, r % 5, 0, 3 + r % 7, 1];
    var code = vm_programs[r % 3];
    total = (total * 3 + vm_run(code, regs) + regs[1] + regs[2]) & 16777215;
    r += 1;
  }
  return total;
}

# Small linear systems (the weights of a camera rig's springs) solved by Gaussian elimination with
# partial pivoting: the rows are lists of doubles swapped whole, elimination updates rows in place
# (row[c] -= f * pivot_row[c]), then back substitution; each solution checked against a copy of the
# system and its signs counted.
function solve(n) {
  var size = 6;
  var seed = 1;
  var good = 0;
  var swaps = 0;
  var signs = 0;
  var r = 0;
  while (r < n) {
    var m = [r];
    m.pop();
    var kept = [r];
    kept.pop();
    var i = 0;
    while (i < size) {
      var row = [i];
      row.pop();
      var copy = [i];
      copy.pop();
      var j = 0;
      while (j <= size) {
        seed = (seed * 1103 + 12345) % 65536;
        var v = (seed % 2001 - 1000) / 100.0;
        if (i == j) v += 4.0;
        row.append(v);
        copy.append(v);
        j += 1;
      }
      m.append(row);
      kept.append(copy);
      i += 1;
    }
    var p = 0;
    while (p < size) {
      var best = p;
      var k = p + 1;
      while (k < size) {
        if (abs(m[k][p]) > abs(m[best][p])) best = k;
        k += 1;
      }
      if (best != p) {
        var t = m[p];
        m[p] = m[best];
        m[best] = t;
        swaps += 1;
      }
      var pivot_row = m[p];
      var pivot = pivot_row[p];
      var q = p + 1;
      while (q < size) {
        var row = m[q];
        var f = row[p] / pivot;
        var c = p;
        while (c <= size) {
          row[c] -= f * pivot_row[c];
          c += 1;
        }
        q += 1;
      }
      p += 1;
    }
    var x = [r];
    x.pop();
    while (x.size < size) x.append(0.0);
    i = size - 1;
    while (i >= 0) {
      var row = m[i];
      var s = row[size];
      var c = i + 1;
      while (c < size) {
        s -= row[c] * x[c];
        c += 1;
      }
      x[i] = s / row[i];
      i -= 1;
    }
    var ok = true;
    i = 0;
    while (i < size) {
      var row = kept[i];
      var s = -row[size];
      var c = 0;
      while (c < size) {
        s += row[c] * x[c];
        c += 1;
      }
      if (abs(s) > 0.000001) ok = false;
      if (x[i] > 0.0) signs += 1 << i;
      i += 1;
    }
    if (ok) good += 1;
    signs = signs & 1048575;
    r += 1;
  }
  return ((good % 4096) * 4096 + swaps % 4096) * 64 + signs % 64;
}

# --- Shapes of a game's scripts written apart from all of the above: one call site over many classes,
# wide instances, chains of fields, deep recursion, settings by path, sets, history, components ---

# dict(*empty_args) is a new empty dict at every call (dict() with constant arguments, like {}, is a
# constant).
var empty_args = [];

# One call site over many unrelated classes: eight kinds of world objects share no base class but
# answer the same methods and have fields of the same names in different orders; they are kept
# mixed in one list, updated, read and tested through one loop, and replaced when they expire.
class zo_bird : object {
  var x = 0;
  var y = 0;
  var alive = true;
  var phase = 0;
  function update(t) {
    this.phase = (this.phase + 3) % 64;
    this.x = (this.x + 2) % 600;
    this.y = 100 + this.phase;
    return 1;
  }
  function worth() { return 2; }
}
class zo_slime : object {
  var hp = 9;
  var size = 1;
  var x = 0;
  var y = 0;
  var alive = true;
  function update(t) {
    this.x = (this.x + this.size) % 600;
    if (t % 16 == 0) this.size = this.size % 5 + 1;
    return this.size;
  }
  function worth() { return this.size; }
}
class zo_torch : object {
  var fuel = 90;
  var lit = true;
  var alive = true;
  var x = 0;
  var y = 0;
  function update(t) {
    if (this.lit) {
      this.fuel -= 1;
      if (this.fuel == 0) {
        this.lit = false;
        this.alive = false;
      }
    }
    return 0;
  }
  function worth() { return 1; }
}
class zo_chest : object {
  var x = 0;
  var gold = 3;
  var opened = false;
  var y = 0;
  var alive = true;
  function update(t) {
    if (!this.opened && (t + this.x) % 50 == 0) {
      this.opened = true;
      this.gold += 5;
      return 5;
    }
    return 0;
  }
  function worth() { return this.gold; }
}
class zo_bat : object {
  var alive = true;
  var x = 0;
  var y = 0;
  var dx = 3;
  var dy = 2;
  function update(t) {
    this.x += this.dx;
    if (this.x < 0 || this.x >= 600) {
      this.dx = -this.dx;
      this.x += 2 * this.dx;
    }
    this.y += this.dy;
    if (this.y < 0 || this.y >= 400) {
      this.dy = -this.dy;
      this.y += 2 * this.dy;
    }
    return 2;
  }
  function worth() { return 3; }
}
class zo_spike : object {
  var timer = 0;
  var up = false;
  var x = 0;
  var alive = true;
  var y = 0;
  function update(t) {
    this.timer = (this.timer + 1) % 20;
    this.up = this.timer < 10;
    return this.up ? 1 : 0;
  }
  function worth() { return this.up ? 4 : 0; }
}
class zo_ghost : object {
  var y = 0;
  var x = 0;
  var fade = 0;
  var alive = true;
  function update(t) {
    this.fade += 1;
    this.x = (this.x + this.fade % 4) % 600;
    if (this.fade >= 120) this.alive = false;
    return 3;
  }
  function worth() { return 6; }
}
class zo_coin : object {
  var spin = 0;
  var value = 1;
  var alive = true;
  var y = 0;
  var x = 0;
  function update(t) {
    this.spin = (this.spin + 1) % 8;
    return this.spin == 0 ? 1 : 0;
  }
  function worth() { return this.value; }
}
function zo_spawn(kind, seed) {
  var x = seed % 600;
  var y = seed / 7 % 400;
  if (kind == 0) return zo_bird(:x x, :y y);
  if (kind == 1) return zo_slime(:x x, :y y, :size seed % 5 + 1);
  if (kind == 2) return zo_torch(:x x, :y y, :fuel 30 + seed % 90);
  if (kind == 3) return zo_chest(:x x, :y y, :gold seed % 9);
  if (kind == 4) return zo_bat(:x x, :y y, :dx seed % 7 - 3, :dy seed % 5 - 2);
  if (kind == 5) return zo_spike(:x x, :y y, :timer seed % 20);
  if (kind == 6) return zo_ghost(:x x, :y y, :fade seed % 60);
  return zo_coin(:x x, :y y, :value 1 + seed % 4);
}
function zoo(n) {
  var things = [n];
  things.pop();
  var seed = 7;
  while (things.size < 320) {
    seed = (seed * 1103 + 12345) % 65536;
    things.append(zo_spawn(things.size % 8, seed));
  }
  var total = 0;
  var near = 0;
  var spawned = 0;
  var t = 0;
  while (t < n) {
    var i = 0;
    while (i < things.size) {
      var e = things[i];
      total += e.update(t);
      if (e.alive) {
        if (e.x < 300 && e.y < 200) near += e.worth();
      } else {
        seed = (seed * 1103 + 12345) % 65536;
        things[i] = zo_spawn(seed / 16 % 8, seed);
        spawned += 1;
      }
      i += 1;
    }
    total = total & 16777215;
    near = near & 16777215;
    t += 1;
  }
  return (total * 31 + near * 7 + spawned) & 16777215;
}

# Character sheets: instances of one class with two dozen fields, their derived values recomputed
# from many of them on every level and change of gear, read and written field by field in fights.
class sh_hero : object {
  var level = 1;
  var xp = 0;
  var strength = 10;
  var agility = 10;
  var intellect = 10;
  var stamina = 10;
  var spirit = 10;
  var luck = 5;
  var hp = 0;
  var hp_max = 0;
  var mp = 0;
  var mp_max = 0;
  var attack = 0;
  var defense = 0;
  var crit = 0;
  var dodge = 0;
  var speed = 0;
  var regen = 0;
  var weapon = 3;
  var armor = 2;
  var charm = 0;
  var gold = 0;
  var kills = 0;
  var deaths = 0;
  function recompute() {
    this.hp_max = 50 + this.stamina * 10 + this.level * 5;
    this.mp_max = 20 + this.intellect * 8 + this.spirit * 2;
    this.attack = this.strength * 2 + this.weapon * 3 + this.level;
    this.defense = this.agility + this.armor * 4 + this.stamina / 2;
    this.crit = (this.agility + this.luck * 2 + this.charm) / 3;
    this.dodge = (this.agility * 2 + this.luck) / 4;
    this.speed = 100 + this.agility - this.armor * 2;
    this.regen = 1 + this.spirit / 4 + this.stamina / 8;
  }
  function gain(amount) {
    this.xp += amount;
    while (this.xp >= this.level * 100) {
      this.xp -= this.level * 100;
      this.level += 1;
      this.strength += 1 + this.level % 2;
      this.agility += 1;
      this.stamina += (this.level % 3 == 0 ? 2 : 1);
      this.intellect += this.level % 2;
      this.spirit += 1;
      this.recompute();
      this.hp = this.hp_max;
      this.mp = this.mp_max;
    }
  }
  function fight(power, roll) {
    if (roll % 100 < this.dodge) return 0;
    var dealt = this.attack;
    if (roll / 100 % 100 < this.crit) dealt = dealt * 2;
    var taken = power - this.defense / 2;
    if (taken < 1) taken = 1;
    this.hp -= taken;
    if (this.mp >= 5) {
      this.mp -= 5;
      dealt += this.intellect;
    }
    return dealt;
  }
  function rest() {
    this.hp += this.regen;
    if (this.hp > this.hp_max) this.hp = this.hp_max;
    this.mp += this.regen / 2 + 1;
    if (this.mp > this.mp_max) this.mp = this.mp_max;
  }
}
function sheet(n) {
  var heroes = [n];
  heroes.pop();
  var k = 0;
  while (k < 16) {
    var h = sh_hero(:strength 8 + k % 5, :agility 8 + k % 7, :luck 3 + k % 4, :weapon 2 + k % 3);
    h.recompute();
    h.hp = h.hp_max;
    h.mp = h.mp_max;
    heroes.append(h);
    k += 1;
  }
  var seed = 5;
  var r = 0;
  while (r < n) {
    for (h : heroes) {
      seed = (seed * 1103 + 12345) % 65536;
      var foe = 20 + r % 40 + h.level * 3;
      var dealt = h.fight(foe, seed);
      if (dealt >= foe) {
        h.kills += 1;
        h.gold += foe / 4;
        h.gain(foe);
      }
      if (h.hp <= 0) {
        h.deaths += 1;
        h.gold = h.gold / 2;
        h.hp = h.hp_max;
      } else {
        h.rest();
      }
      if (h.gold >= 200) {
        h.gold -= 200;
        if (h.weapon <= h.armor) h.weapon += 1; else h.armor += 1;
        h.charm = (h.charm + 1) % 7;
        h.recompute();
      }
    }
    r += 1;
  }
  var sum = 0;
  for (h : heroes)
    sum = (sum * 7 + h.level * 1000 + h.kills * 3 + h.deaths * 5 + h.gold + h.weapon + h.armor + h.hp) &
          16777215;
  return sum;
}

# Gear reached through chains of fields: heroes hold a kit, the kit a weapon and an armour, those
# runes; damage, wear and charges read and written through three and four dots, pieces swapped
# between heroes and worn-out ones replaced by new instances.
class gr_rune : object {
  var power = 1;
  var charges = 3;
}
class gr_weapon : object {
  var base = 5;
  var wear = 0;
  var rune = null;
}
class gr_armor : object {
  var base = 3;
  var wear = 0;
  var rune = null;
}
class gr_kit : object {
  var weapon = null;
  var armor = null;
}
class gr_hero : object {
  var hp = 100;
  var kit = null;
  var score = 0;
}
function gear(n) {
  var heroes = [n];
  heroes.pop();
  var k = 0;
  while (k < 24) {
    var w = gr_weapon(:base 4 + k % 5, :rune gr_rune(:power 1 + k % 3));
    var a = gr_armor(:base 2 + k % 4, :rune gr_rune(:power k % 2, :charges 5));
    heroes.append(gr_hero(:kit gr_kit(:weapon w, :armor a)));
    k += 1;
  }
  var seed = 9;
  var made = 0;
  var r = 0;
  while (r < n) {
    var i = 0;
    while (i < 24) {
      var h = heroes[i];
      var foe = heroes[(i + 1 + r % 23) % 24];
      var hit = h.kit.weapon.base + h.kit.weapon.rune.power - h.kit.weapon.wear / 8;
      if (h.kit.weapon.rune.charges > 0) {
        h.kit.weapon.rune.charges -= 1;
        hit += h.kit.weapon.rune.power * 2;
      }
      var block = foe.kit.armor.base + foe.kit.armor.rune.power;
      if (hit > block) foe.hp -= hit - block; else foe.kit.armor.wear += 1;
      h.kit.weapon.wear += 1;
      h.score += hit;
      if (foe.hp <= 0) {
        foe.hp = 100;
        h.score += 50;
      }
      if (h.kit.weapon.wear >= 64) {
        seed = (seed * 1103 + 12345) % 65536;
        h.kit.weapon = gr_weapon(:base 4 + seed % 6, :rune gr_rune(:power 1 + seed / 8 % 3));
        made += 1;
      }
      if (foe.kit.armor.wear >= 40) {
        foe.kit.armor.wear = 0;
        foe.kit.armor.rune.charges += 1;
        if (foe.kit.armor.rune.charges > 8) foe.kit.armor.rune.power += 1;
      }
      i += 1;
    }
    if (r % 10 == 9) {
      var a = heroes[r % 24];
      var b = heroes[(r * 7 + 3) % 24];
      var w = a.kit.weapon;
      a.kit.weapon = b.kit.weapon;
      b.kit.weapon = w;
      w.rune.charges += 2;
    }
    r += 1;
  }
  var sum = made;
  for (h : heroes)
    sum = (sum * 3 + h.score + h.hp + h.kit.weapon.wear + h.kit.armor.rune.power * 11) & 16777215;
  return sum;
}

# Mazes carved by a recursive backtracker on a flat list of cells (index y * width + x, walls as bits)
# to a recursion depth of hundreds of calls, then solved by a recursive depth-first search; the random
# source is an instance whose method steps it.
class mz_random : object {
  var s = 1;
  function next() {
    this.s = (this.s * 1103 + 12345) % 65536;
    return this.s / 16;
  }
}
var mz_carve = function (cells, width, height, x, y, rng) {
  var at = y * width + x;
  cells[at] = cells[at] | 16;
  var first = rng.next() % 4;
  var turn = rng.next() % 2 * 2 + 1;
  var k = 0;
  while (k < 4) {
    var d = (first + k * turn) % 4;
    var nx = x;
    var ny = y;
    if (d == 0) ny -= 1; else if (d == 1) nx += 1; else if (d == 2) ny += 1; else nx -= 1;
    if (nx >= 0 && nx < width && ny >= 0 && ny < height && (cells[ny * width + nx] & 16) == 0) {
      cells[at] = cells[at] & ~(1 << d);
      var there = ny * width + nx;
      cells[there] = cells[there] & ~(1 << (d + 2) % 4);
      mz_carve(cells, width, height, nx, ny, rng);
    }
    k += 1;
  }
};
var mz_solve = function (cells, width, at, goal, seen) {
  if (at == goal) return 1;
  seen[at] = true;
  var walls = cells[at];
  var d = 0;
  while (d < 4) {
    if ((walls & (1 << d)) == 0) {
      var next = at - 1;
      if (d == 0) next = at - width; else if (d == 1) next = at + 1; else if (d == 2) next = at + width;
      if (!seen[next]) {
        var steps = mz_solve(cells, width, next, goal, seen);
        if (steps > 0) return steps + 1;
      }
    }
    d += 1;
  }
  return 0;
};
function maze(n) {
  var rng = mz_random(:s 4321);
  var total = 0;
  var r = 0;
  while (r < n) {
    var width = 20 + r % 12;
    var height = 24 - r % 8;
    var cells = [r];
    cells.pop();
    var seen = [r];
    seen.pop();
    while (cells.size < width * height) {
      cells.append(15);
      seen.append(false);
    }
    var x = rng.next() % width;
    var y = rng.next() % height;
    mz_carve(cells, width, height, x, y, rng);
    var length = mz_solve(cells, width, 0, width * height - 1, seen);
    var open = 0;
    for (c : cells) if ((c & 3) != 3) open += 1;
    total = (total * 5 + length * 64 + open) & 16777215;
    r += 1;
  }
  return total;
}

# Settings of nested dicts read by paths (lists of keys walked level by level) through layers
# tried in turn (a player's overrides, the difficulty's, the defaults); the overrides rebuilt from
# time to time by setting values under paths, making the dicts on the way.
var cf_defaults = {
  'enemy': {
    'wolf': {'hp': 20, 'speed': 6, 'bite': 4, 'loot': {'gold': 2, 'hide': 1}},
    'bat': {'hp': 6, 'speed': 9, 'bite': 1, 'loot': {'gold': 1}},
    'slime': {'hp': 14, 'speed': 2, 'bite': 2, 'loot': {'gel': 2}},
    'knight': {'hp': 60, 'speed': 4, 'bite': 9, 'loot': {'gold': 12, 'steel': 1}},
    'ghost': {'hp': 30, 'speed': 5, 'bite': 6, 'loot': {'ecto': 1}},
    'boar': {'hp': 26, 'speed': 7, 'bite': 5, 'loot': {'gold': 3, 'hide': 2}}
  },
  'world': {'gravity': 10, 'day': 2400, 'light': {'dawn': 300, 'dusk': 1900}},
  'player': {'hp': 100, 'speed': 8}
};
var cf_hard = {'enemy': {'wolf': {'hp': 28, 'bite': 6}, 'knight': {'bite': 12}, 'boar': {'loot': {'gold': 5}}},
               'world': {'light': {'dusk': 1700}}};
var cf_easy = {'enemy': {'bat': {'speed': 7}, 'ghost': {'hp': 20}}, 'player': {'hp': 150}};
function cf_get(layer, path) {
  var node = layer;
  for (key : path) {
    if (!node.contains(key)) return null;
    node = node[key];
  }
  return node;
}
function cf_value(layers, path, fallback) {
  for (layer : layers) {
    var v = cf_get(layer, path);
    if (v != null) return v;
  }
  return fallback;
}
function cf_set(layer, path, v) {
  var node = layer;
  var last = path.size - 1;
  var i = 0;
  while (i < last) {
    var key = path[i];
    if (!node.contains(key)) node[key] = dict(*empty_args);
    node = node[key];
    i += 1;
  }
  node[path[last]] = v;
}
function config(n) {
  var kinds = ['wolf', 'bat', 'slime', 'knight', 'ghost', 'boar', 'troll'];
  var fields = ['hp', 'speed', 'bite'];
  var drops = ['gold', 'hide', 'gel', 'steel'];
  var mine = {'version': n};
  var total = 0;
  var missing = 0;
  var r = 0;
  while (r < n) {
    if (r % 50 == 0) {
      mine = {'version': r};
      cf_set(mine, ['enemy', kinds[r / 50 % 7], 'speed'], 3 + r % 5);
      cf_set(mine, ['enemy', kinds[r / 50 % 5], 'loot', 'gold'], r % 9);
      cf_set(mine, ['world', 'light', 'dawn'], 200 + r % 100);
    }
    var layers = [mine, (r % 3 == 0 ? cf_hard : cf_easy), cf_defaults];
    var kind = kinds[r % 7];
    for (field : fields) total += cf_value(layers, ['enemy', kind, field], 1);
    for (drop : drops) {
      var v = cf_value(layers, ['enemy', kind, 'loot', drop], -1);
      if (v < 0) missing += 1; else total += v * 3;
    }
    total += cf_value(layers, ['world', 'light', (r % 2 == 0 ? 'dawn' : 'dusk')], 0) / 100;
    total = (total + cf_value(layers, ['player', 'hp'], 0)) & 16777215;
    r += 1;
  }
  return (total * 64 + missing % 64) & 16777215;
}

# Sets kept as dicts of flags keyed by tag names: items' tag sets matched against what a recipe
# needs and forbids, joined (dict +), intersected and compared (==) with the item before, sizes
# summed.
function st_empty() { return dict(*empty_args); }
function st_subset(a, b) {
  for (k : a) if (!b.contains(k)) return false;
  return true;
}
function st_inter(a, b) {
  var out = st_empty();
  if (a.size > b.size) {
    var t = a;
    a = b;
    b = t;
  }
  for (k : a) if (b.contains(k)) out[k] = true;
  return out;
}
function st_minus(a, b) {
  var out = st_empty();
  for (k : a) if (!b.contains(k)) out[k] = true;
  return out;
}
function sets(n) {
  var tags = ['fire', 'ice', 'metal', 'wood', 'cloth', 'heavy', 'light', 'magic', 'cursed', 'rare',
              'food', 'tool'];
  var items = [n];
  items.pop();
  var seed = 21;
  while (items.size < 120) {
    var s = st_empty();
    var k = 2 + items.size % 4;
    while (k > 0) {
      seed = (seed * 1103 + 12345) % 65536;
      s[tags[seed / 16 % 12]] = true;
      k -= 1;
    }
    items.append(s);
  }
  var matched = 0;
  var common = 0;
  var same = 0;
  var spread = 0;
  var r = 0;
  while (r < n) {
    var need = st_empty();
    need[tags[r % 12]] = true;
    need[tags[r * 5 % 12]] = true;
    var banned = st_empty();
    banned[tags[(r * 7 + 3) % 12]] = true;
    var seen = st_empty();
    var prev = items[r % 120];
    var i = 0;
    while (i < 24) {
      var item = items[(r * 13 + i * 5) % 120];
      if (st_subset(need, item) && st_inter(item, banned).empty()) {
        matched += 1;
        seen = seen + item;
      }
      common += st_inter(item, prev).size;
      if (item == prev) same += 1;
      spread += st_minus(item, need).size;
      prev = item;
      i += 1;
    }
    spread += seen.size;
    r += 1;
  }
  return ((matched * 64 + same) & 4095) * 4096 + (common + spread) % 4096;
}

# An editor's history: commands of four classes (a paint, a fill of a span keeping what it covered,
# a swap, a batch of others) done on a map in a list and pushed on an undo stack, undone onto a redo
# stack and redone; a new command drops the redo stack, and a long history is cut to its newest half.
class ud_paint : object {
  var at = 0;
  var color = 0;
  var was = 0;
  function apply(cells) {
    this.was = cells[this.at];
    cells[this.at] = this.color;
  }
  function revert(cells) { cells[this.at] = this.was; }
}
class ud_fill : object {
  var from = 0;
  var to = 0;
  var color = 0;
  var old = null;
  function apply(cells) {
    var old = [this.from];
    old.pop();
    var i = this.from;
    while (i < this.to) {
      old.append(cells[i]);
      cells[i] = this.color;
      i += 1;
    }
    this.old = old;
  }
  function revert(cells) {
    var i = this.from;
    for (c : this.old) {
      cells[i] = c;
      i += 1;
    }
  }
}
class ud_swap : object {
  var a = 0;
  var b = 0;
  function apply(cells) {
    var t = cells[this.a];
    cells[this.a] = cells[this.b];
    cells[this.b] = t;
  }
  function revert(cells) { this.apply(cells); }
}
class ud_batch : object {
  var parts = null;
  function apply(cells) { for (p : this.parts) p.apply(cells); }
  function revert(cells) {
    var i = this.parts.size - 1;
    while (i >= 0) {
      this.parts[i].revert(cells);
      i -= 1;
    }
  }
}
function ud_make(kind, seed) {
  var at = seed % 256;
  if (kind == 0) return ud_paint(:at at, :color seed / 256 % 16);
  if (kind == 1) {
    var to = at + seed / 256 % 24;
    if (to > 256) to = 256;
    return ud_fill(:from at, :to to, :color seed / 64 % 16);
  }
  if (kind == 2) return ud_swap(:a at, :b (at * 7 + 11) % 256);
  var parts = [kind];
  parts.pop();
  parts.append(ud_paint(:at at, :color 3));
  parts.append(ud_swap(:a (at + 1) % 256, :b (at + 40) % 256));
  parts.append(ud_paint(:at (at + 2) % 256, :color 5));
  return ud_batch(:parts parts);
}
function undo(n) {
  var cells = [n];
  cells.pop();
  while (cells.size < 256) cells.append(cells.size % 16);
  var done = [n];
  done.pop();
  var undone = [n];
  undone.pop();
  var seed = 17;
  var cuts = 0;
  var step = 0;
  while (step < n) {
    seed = (seed * 1103 + 12345) % 65536;
    var pick = seed % 100;
    if (pick < 60 || done.empty() && undone.empty()) {
      var c = ud_make(seed / 16 % 4, seed / 4);
      c.apply(cells);
      done.append(c);
      if (!undone.empty()) {
        undone = [step];
        undone.pop();
      }
      if (done.size > 64) {
        var kept = [step];
        kept.pop();
        var i = 32;
        while (i < done.size) {
          kept.append(done[i]);
          i += 1;
        }
        done = kept;
        cuts += 1;
      }
    } else if (pick < 85) {
      if (!done.empty()) {
        var c = done.pop();
        c.revert(cells);
        undone.append(c);
      }
    } else if (!undone.empty()) {
      var c = undone.pop();
      c.apply(cells);
      done.append(c);
    }
    step += 1;
  }
  var sum = cuts;
  var i = 0;
  while (i < 256) {
    sum = (sum * 3 + cells[i]) & 16777215;
    i += 1;
  }
  return (sum + done.size * 100 + undone.size) & 16777215;
}

# Entities as ids whose components live in dicts of instances keyed by id (ids counting up from a
# thousand, so the dicts hash them): systems walk one component dict and look the entity up in the
# others; spawned every tick, expired ones are dropped by rebuilding the dicts without them.
class ec_pos : object {
  var x = 0;
  var y = 0;
}
class ec_vel : object {
  var dx = 0;
  var dy = 0;
}
class ec_life : object {
  var hp = 10;
  var ttl = 100;
}
function ec_without(store, gone) {
  var kept = dict(*empty_args);
  for (id : store) if (!gone.contains(id)) kept[id] = store[id];
  return kept;
}
function ecs(n) {
  var pos = dict(*empty_args);
  var vel = dict(*empty_args);
  var life = dict(*empty_args);
  var enemy = dict(*empty_args);
  var gone = dict(*empty_args);
  var next_id = 1000;
  var seed = 3;
  var px = 300;
  var py = 200;
  var hits = 0;
  var expired = 0;
  var moved = 0;
  var t = 0;
  while (t < n) {
    var k = 0;
    while (k < 3) {
      seed = (seed * 1103 + 12345) % 65536;
      var id = next_id;
      next_id += 1;
      pos[id] = ec_pos(:x seed % 600, :y seed / 8 % 400);
      if (seed % 4 != 0) vel[id] = ec_vel(:dx seed % 7 - 3, :dy seed / 4 % 5 - 2);
      if (seed % 5 != 0) life[id] = ec_life(:hp 5 + seed % 10, :ttl 40 + seed % 80);
      if (seed % 3 == 0) enemy[id] = true;
      k += 1;
    }
    for (id : vel) {
      var v = vel[id];
      var p = pos[id];
      p.x += v.dx;
      p.y += v.dy;
      moved += 1;
    }
    for (id : life) {
      var l = life[id];
      l.ttl -= 1;
      if (l.ttl <= 0 || l.hp <= 0) {
        gone[id] = true;
        expired += 1;
      }
    }
    px = (px + 3) % 600;
    for (id : enemy) {
      var p = pos[id];
      if (abs(p.x - px) < 40 && abs(p.y - py) < 40) {
        hits += 1;
        if (life.contains(id)) life[id].hp -= 3; else gone[id] = true;
      }
    }
    if (t % 8 == 7) {
      pos = ec_without(pos, gone);
      vel = ec_without(vel, gone);
      life = ec_without(life, gone);
      enemy = ec_without(enemy, gone);
      gone = dict(*empty_args);
    }
    t += 1;
  }
  return (((hits * 4096 + expired) & 16777215) * 64 + moved % 64 + pos.size) & 16777215;
}

# Conditions of dialogue and quests as trees of lists headed by a name ('and', 'or', 'not', 'flag',
# 'at_least', 'is'), evaluated by a recursive function against a state of flags and counters
# in dicts that change between checks.
var rl_rules = [
  ['and', ['flag', 'met_smith'], ['at_least', 'gold', 30]],
  ['or', ['flag', 'has_key'], ['and', ['at_least', 'picks', 2], ['not', ['flag', 'alarm']]]],
  ['and', ['is', 'weather', 'rain'], ['or', ['flag', 'has_cloak'], ['at_least', 'hp', 50]]],
  ['not', ['or', ['flag', 'alarm'], ['is', 'time', 'night']]],
  ['and', ['at_least', 'level', 3], ['at_least', 'gold', 10], ['not', ['flag', 'met_smith']]],
  ['or', ['is', 'time', 'dawn'], ['is', 'time', 'dusk'], ['and', ['flag', 'has_key'], ['flag', 'has_cloak']]],
  ['and', ['or', ['at_least', 'hp', 80], ['at_least', 'potions', 2]], ['not', ['is', 'weather', 'storm']]],
  ['flag', 'alarm']
];
var rl_eval = function (rule, state) {
  var head = rule[0];
  if (head == 'and' || head == 'or') {
    var want = head == 'or';
    var i = 1;
    while (i < rule.size) {
      if (rl_eval(rule[i], state) == want) return want;
      i += 1;
    }
    return !want;
  }
  if (head == 'not') return !rl_eval(rule[1], state);
  if (head == 'flag') return state['flags'].get_default(rule[1], false);
  if (head == 'at_least') return state['counts'].get_default(rule[1], 0) >= rule[2];
  return state['words'].get_default(rule[1], '') == rule[2];
};
function rules(n) {
  var flag_names = ['met_smith', 'has_key', 'alarm', 'has_cloak'];
  var times = ['dawn', 'day', 'dusk', 'night'];
  var skies = ['clear', 'rain', 'storm'];
  var flags = {'met_smith': n < 0};
  var counts = {'gold': n * 0, 'picks': 0, 'hp': 100, 'level': 1};
  var words = {'time': 'dawn', 'weather': 'clear'};
  var state = {'flags': flags, 'counts': counts, 'words': words};
  var seed = 1;
  var passed = 0;
  var pattern = 0;
  var r = 0;
  while (r < n) {
    seed = (seed * 1103 + 12345) % 65536;
    flags[flag_names[seed % 4]] = seed / 4 % 3 != 0;
    counts['gold'] = seed / 16 % 60;
    counts['hp'] = 20 + seed / 32 % 90;
    if (r % 7 == 0) counts['picks'] = r / 7 % 4;
    if (r % 11 == 0) counts['potions'] = r / 11 % 3;
    counts['level'] = 1 + r / 100 % 6;
    words['time'] = times[r / 3 % 4];
    words['weather'] = skies[seed / 1024 % 3];
    var bits = 0;
    var k = 0;
    for (rule : rl_rules) {
      if (rl_eval(rule, state)) {
        passed += 1;
        bits = bits | 1 << k;
      }
      k += 1;
    }
    pattern = (pattern * 3 + bits) & 16777215;
    r += 1;
  }
  return (pattern + passed) & 16777215;
}
)";

const char* const lua_source = R"(
local function count(n)
  local i = 0
  while i < n do i = i + 1 end
  return i
end

local fib
fib = function(n) if n < 2 then return n else return fib(n - 1) + fib(n - 2) end end

local function list_ops(n)
  local xs = {}
  local i = 0
  while i < n do
    xs[#xs + 1] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (xs[i + 1] & 1023)
    i = i + 1
  end
  return sum
end

local function dict_ops(n)
  local d = {}
  local i = 0
  while i < n do
    d[i] = i
    i = i + 1
  end
  local sum = 0
  i = 0
  while i < n do
    sum = sum + (d[i] & 1023)
    i = i + 1
  end
  return sum
end

local particle = {}
particle.__index = particle
function particle.new(x0, y0)
  return setmetatable({x = x0, y = y0, hits = 0}, particle)
end
function particle:step(dx, dy)
  self.x = self.x + dx
  self.y = self.y + dy
  if self.x > 1000 then self.x = self.x - 1000; self.hits = self.hits + 1 end
end
function particle:weight() return (self.x + self.y) & 255 end

local function methods(n)
  local p = particle.new(3, 5)
  local q = particle.new(7, 1)
  local sum = 0
  local i = 0
  while i < n do
    p:step(3, 1)
    q:step(5, 2)
    sum = (sum + p:weight() + q:weight()) & 1048575
    i = i + 1
  end
  return sum + p.hits + q.hits
end

local function apply_twice(f, x) return f(f(x)) end

local function closures(n)
  local fs = {function(x) return x + 3 end, function(x) return x * 2 & 65535 end,
              function(x) return x - 1 end, function(x) return x ~ 21 end}
  local s = 1
  local i = 0
  while i < n do
    s = apply_twice(fs[(i & 3) + 1], s) & 1048575
    i = i + 1
  end
  return s
end

local function mandel(rows)
  local cols = 200
  local total = 0
  local r = 0
  while r < rows do
    local ci = -1.2 + r * (2.4 / rows)
    local c = 0
    while c < cols do
      local cr = -2.1 + c * (3.0 / cols)
      local zr, zi = 0.0, 0.0
      local k = 0
      while k < 64 and zr * zr + zi * zi <= 4.0 do
        local t = zr * zr - zi * zi + cr
        zi = 2.0 * zr * zi + ci
        zr = t
        k = k + 1
      end
      total = total + k
      c = c + 1
    end
    r = r + 1
  end
  return total
end

local function strings(n)
  local hits = 0
  local line = ''
  local i = 0
  while i < n do
    local s = 'k' .. i % 100 .. ':' .. i % 7
    if s == 'k42:3' then hits = hits + 1 end
    line = line .. 'x'
    if i % 64 == 63 then
      if line == 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' then hits = hits + 1000 end
      line = ''
    end
    i = i + 1
  end
  return hits
end

local function words(n)
  local ws = {}
  for k = 0, 999 do ws[k + 1] = 'word' .. k * 7919 % 1000 end
  local d = {start = n}
  local i = 0
  while i < n do
    local w = ws[i * 31 % 1000 + 1]
    if d[w] then d[w] = d[w] + 1 else d[w] = 1 end
    i = i + 1
  end
  local sum = 0
  for k = 0, 999 do sum = sum + d[ws[k + 1]] * (k % 3) end
  return sum
end

-- The list is 0-based as in quillon: element i lives at xs[i + 1].
local function quicksort(xs, lo, hi)
  while lo < hi do
    local pivot = xs[(lo + hi) // 2 + 1]
    local i, j = lo, hi
    while i <= j do
      while xs[i + 1] < pivot do i = i + 1 end
      while xs[j + 1] > pivot do j = j - 1 end
      if i <= j then
        xs[i + 1], xs[j + 1] = xs[j + 1], xs[i + 1]
        i = i + 1
        j = j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(xs, lo, j)
      lo = i
    else
      quicksort(xs, i, hi)
      hi = j
    end
  end
end

local function sort(n)
  local xs = {}
  local x = 1
  for i = 1, n do
    x = (x * 1103 + 12345) % 65536
    xs[i] = x
  end
  quicksort(xs, 0, n - 1)
  for i = 2, n do
    if xs[i - 1] > xs[i] then return -1 end
  end
  return xs[1] + xs[n // 2 + 1] * 3 + xs[n] * 7
end

local function branches(n)
  local steps = 0
  local i = 1
  while i <= n do
    local x = i
    while x ~= 1 do
      if x % 2 == 0 then x = x // 2 else x = 3 * x + 1 end
      steps = steps + 1
    end
    i = i + 1
  end
  return steps
end

local make_tree
make_tree = function(d) if d == 0 then return {d} else return {make_tree(d - 1), make_tree(d - 1)} end end
local check_tree
check_tree = function(t) if #t == 1 then return 1 else return 1 + check_tree(t[1]) + check_tree(t[2]) end end

local function trees(n)
  local sum = 0
  for i = 1, n do sum = sum + check_tree(make_tree(12)) end
  return sum
end

-- The shapes of a game's own scripts.

local knode = {depth = 0}
knode.__index = knode
local make_knode
make_knode = function(d)
  if d == 0 then return setmetatable({}, knode) end
  return setmetatable({depth = d, left = make_knode(d - 1), right = make_knode(d - 1)}, knode)
end
local check_knode
check_knode = function(t)
  if t.depth == 0 then return 1 end
  return 1 + check_knode(t.left) + check_knode(t.right)
end

local function ktrees(n)
  local sum = 0
  for i = 1, n do sum = sum + check_knode(make_knode(12)) end
  return sum
end

local expr = {}
expr.__index = expr
function expr:eval() return 0 end
local num = setmetatable({v = 0}, expr)
num.__index = num
function num:eval() return self.v end
local add = setmetatable({}, expr)
add.__index = add
function add:eval() return (self.a:eval() + self.b:eval()) & 4095 end
local mul = setmetatable({}, expr)
mul.__index = mul
function mul:eval() return self.a:eval() * self.b:eval() & 4095 end
local build_expr
build_expr = function(d, s)
  if d == 0 then return setmetatable({v = s % 10 + 1}, num) end
  if s % 3 == 0 then
    return setmetatable({a = build_expr(d - 1, (s * 7 + 1) % 1000), b = build_expr(d - 1, (s * 3 + 2) % 1000)}, mul)
  end
  return setmetatable({a = build_expr(d - 1, (s * 5 + 3) % 1000), b = build_expr(d - 1, (s + 11) % 1000)}, add)
end

local function exprs(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + build_expr(10, i % 1000):eval()) & 1048575 end
  return sum
end

local vec2 = {x = 0, y = 0}
vec2.__index = vec2
function vec2:plus(o) return setmetatable({x = self.x + o.x, y = self.y + o.y}, vec2) end
local vec_sum
vec_sum = function(lo, hi)
  if hi - lo == 1 then return setmetatable({x = lo & 255, y = lo * 3 & 255}, vec2) end
  local mid = (lo + hi) // 2
  return vec_sum(lo, mid):plus(vec_sum(mid, hi))
end

local function vecs(n)
  local v = vec_sum(0, n)
  return v.x * 3 + v.y
end

local function tally(n)
  local ws = {}
  for k = 0, 499 do ws[k + 1] = 'w' .. k * 7919 % 100 .. 'x' end
  local total = 0
  for r = 0, n - 1 do
    local d = {round = -r}
    for i = 0, 499 do
      local w = ws[(i * 13 + r) % 500 + 1]
      d[w] = (d[w] or 0) + 1
    end
    local most, distinct = 0, 0
    for key in pairs(d) do
      local c = d[key]
      if c > most then most = c end
      distinct = distinct + 1
    end
    total = (total + most * 1000 + distinct) & 1048575
  end
  return total
end

local function bigrams(n)
  local ws = {}
  for k = 0, 49 do ws[k + 1] = 'b' .. k * 37 % 50 end
  local d = {start = -n}
  for i = 0, n - 1 do
    local key = ws[i % 50 + 1] .. ' ' .. ws[i * 7 % 47 + 1]
    d[key] = (d[key] or 0) + 1
  end
  local most, frequent = 0, 0
  for key in pairs(d) do
    local c = d[key]
    if c > most then most = c end
    if c > 40 then frequent = frequent + 1 end
  end
  return most * 100000 + frequent
end

local function inventory(n)
  local names = {'sword', 'shield', 'potion', 'arrow', 'key', 'coin', 'gem', 'scroll', 'rope', 'torch'}
  local weights = {sword = 12, shield = 15, potion = 1, arrow = 0, gem = 2}
  local total = 0
  for r = 0, n - 1 do
    local counts = {round = -r}
    for i = 0, 39 do
      local name = names[(i * 3 + r) % 10 + 1]
      counts[name] = (counts[name] or 0) + i % 4 + 1
    end
    local load = 0
    for name in pairs(counts) do load = load + counts[name] * (weights[name] or 1) end
    total = (total + load) & 1048575
  end
  return total
end

local function springs(n)
  local m = 64
  local xs, vs = {}, {}
  for i = 0, m - 1 do
    xs[i + 1] = i * 37 % 100 / 50.0 - 1.0
    vs[i + 1] = 0.0
  end
  local crossings = 0
  for step = 1, n do
    for i = 0, m - 1 do
      local left = i == 0 and 0.0 or xs[i]
      local right = i == m - 1 and 0.0 or xs[i + 2]
      local f = (left + right - 2.0 * xs[i + 1]) * 0.5 - 0.01 * vs[i + 1]
      vs[i + 1] = vs[i + 1] + f * 0.1
    end
    for i = 1, m do
      local x = xs[i] + vs[i] * 0.1
      if (x > 0.0) ~= (xs[i] > 0.0) then crossings = crossings + 1 end
      xs[i] = x
    end
  end
  return crossings
end

local function integrate(n)
  local h = 1.0 / n
  local sum = 0.0
  local above = 0
  local i = 0
  while i < n do
    local x = (i + 0.5) * h
    local y = 4.0 / (1.0 + x * x)
    sum = sum + y * h
    if y > 3.0 then above = above + 1 end
    i = i + 1
  end
  return above + (sum > 3.14159 and 100000000 or 0)
end

local function inside(cx, cy, r, x, y)
  local dx = x - cx
  local dy = y - cy
  return dx * dx + dy * dy <= r * r
end

local function circles(n)
  local cx = {-0.5, 0.25, 0.7, -0.8, 0.1, 0.4, -0.3, 0.9}
  local cy = {0.3, -0.6, 0.5, -0.2, 0.05, 0.8, -0.9, -0.4}
  local rs = {0.3, 0.25, 0.2, 0.15, 0.35, 0.1, 0.2, 0.3}
  local hits = 0
  for row = 0, n - 1 do
    local y = -1.0 + 2.0 * row / n
    for col = 0, n - 1 do
      local x = -1.0 + 2.0 * col / n
      for k = 1, 8 do
        if inside(cx[k], cy[k], rs[k], x, y) then hits = hits + 1 end
      end
    end
  end
  return hits
end

local actor = {x = 0, energy = 100}
actor.__index = actor
function actor.new(cls, x0) return setmetatable({x = x0}, cls) end
function actor:move(dx) self.x = (self.x + dx) & 1023 end
function actor:update(t) self:move(1) end
function actor:score() return self.x end
local walker = setmetatable({}, actor)
walker.__index = walker
function walker:update(t) self:move(2) end
local jumper = setmetatable({}, actor)
jumper.__index = jumper
function jumper:update(t)
  if t % 3 == 0 then self:move(5) else self:move(-1) end
  self.energy = self.energy - 1
  if self.energy < 0 then self.energy = 100 end
end
function jumper:score() return self.x + self.energy end
local spinner = setmetatable({angle = 0}, actor)
spinner.__index = spinner
function spinner:update(t)
  self.angle = (self.angle + 7) % 360
  if self.angle < 180 then self:move(1) end
end
function spinner:score() return self.x + self.angle end

local function actors(n)
  local all = {}
  for i = 0, 299 do
    local k = i % 3
    all[i + 1] = actor.new(k == 0 and walker or (k == 1 and jumper or spinner), i)
  end
  for t = 0, n - 1 do
    for _, a in ipairs(all) do a:update(t) end
  end
  local sum = 0
  for _, a in ipairs(all) do sum = sum + a:score() end
  return sum
end

local function map_list(xs, f)
  local out = {}
  for _, x in ipairs(xs) do out[#out + 1] = f(x) end
  return out
end
local function filter_list(xs, f)
  local out = {}
  for _, x in ipairs(xs) do if f(x) then out[#out + 1] = x end end
  return out
end
local function fold_list(xs, f, acc)
  for _, x in ipairs(xs) do acc = f(acc, x) end
  return acc
end

local function pipeline(n)
  local xs = {}
  for i = 0, 999 do xs[i + 1] = i end
  local total = 0
  for r = 0, n - 1 do
    local ys = map_list(xs, function(x) return x * 3 + 1 end)
    local zs = filter_list(ys, function(x) return x % 4 == 0 end)
    total = (total + fold_list(zs, function(a, b) return (a + b) & 65535 end, r)) & 1048575
  end
  return total
end

local function events(n)
  local names = {'hit', 'jump', 'land', 'pick', 'talk'}
  local handlers = {}
  handlers['hit'] = {function(s, v) return s + v end, function(s, v) return s ~ v end}
  handlers['jump'] = {function(s, v) return s * 3 end}
  handlers['land'] = {function(s, v) return s - v end, function(s, v) return s + 7 end,
                      function(s, v) return s | 1 end}
  handlers['pick'] = {function(s, v) return s + v * 2 end}
  handlers['talk'] = {function(s, v) return s & 4095 end, function(s, v) return s + 1 end}
  local state = 1
  for i = 0, n - 1 do
    local name = names[i * 7 % 5 + 1]
    for _, h in ipairs(handlers[name]) do state = h(state, i) & 65535 end
  end
  return state
end

local function labels(n)
  local kinds = {'orc', 'elf', 'imp', 'bat', 'rat', 'owl'}
  local total = 0
  for r = 0, n - 1 do
    local seen = {round = -r}
    for i = 0, 59 do
      local key = kinds[(i * 5 + r) % 6 + 1] .. '#' .. (i * 7 + r) % 9
      seen[key] = (seen[key] or 0) + 1
    end
    local best, distinct = 0, 0
    for _, c in pairs(seen) do
      if c > best then best = c end
      distinct = distinct + 1
    end
    total = (total + best * 100 + distinct) & 1048575
  end
  return total
end

local shape = {x = 0.0, y = 0.0}
shape.__index = shape
function shape:area() return 0.0 end
function shape:drift(dx)
  self.x = self.x + dx
  if self.x > 100.0 then self.x = self.x - 200.0 end
end
function shape:hit(px, py) return false end
local disc = setmetatable({r = 4.0}, shape)
disc.__index = disc
function disc.new(x0, y0) return setmetatable({x = x0, y = y0}, disc) end
function disc:area() return 3.0 * self.r * self.r end
function disc:hit(px, py)
  local dx = px - self.x
  local dy = py - self.y
  return dx * dx + dy * dy <= self.r * self.r
end
local slab = setmetatable({w = 6.0, h = 3.0}, shape)
slab.__index = slab
function slab.new(x0, y0) return setmetatable({x = x0, y = y0}, slab) end
function slab:area() return self.w * self.h end
function slab:hit(px, py) return px >= self.x and px <= self.x + self.w and py >= self.y and py <= self.y + self.h end

local function shapes(n)
  local all = {}
  for k = 0, 199 do
    if k % 2 == 0 then all[#all + 1] = disc.new(k * 1.5 - 150.0, k % 7 - 3.0)
    else all[#all + 1] = slab.new(k * 0.75 - 75.0, k % 5 - 2.5) end
  end
  local hits, large = 0, 0
  for t = 0, n - 1 do
    local dx = 0.25 + t % 4 * 0.125
    for _, s in ipairs(all) do
      s:drift(dx)
      if s:hit(0.0, 0.0) then hits = hits + 1 end
      if s:area() > 20.0 then large = large + 1 end
    end
  end
  return hits * 1000 + large % 1000
end

local span = {depth = 0, lo = 0, hi = 0}
span.__index = span
local split_span
split_span = function(lo, hi, d)
  if d == 0 or hi - lo < 2 then return setmetatable({lo = lo, hi = hi}, span) end
  local mid = (lo + hi) // 2
  return setmetatable({depth = d, lo = lo, hi = hi, low = split_span(lo, mid, d - 1),
                       high = split_span(mid, hi, d - 1)}, span)
end
local weigh_span
weigh_span = function(s)
  if s.depth == 0 then return (s.hi - s.lo) * (s.lo & 7) end
  return (weigh_span(s.low) + weigh_span(s.high) + s.lo) & 65535
end

local function spans(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + weigh_span(split_span(i, i + 3000, 11))) & 1048575 end
  return sum
end

local function newton_sqrt(a)
  local x = a > 1.0 and a or 1.0
  for k = 1, 8 do x = 0.5 * (x + a / x) end
  return x
end

local function roots(n)
  local above, close = 0, 0
  for i = 1, n do
    local a = i * 0.37
    local r = newton_sqrt(a)
    if r > 10.0 then above = above + 1 end
    local e = r * r - a
    if e < 0.000001 and e > -0.000001 then close = close + 1 end
  end
  return above % 10000 * 100000 + close % 100000
end

local body = {}
body.__index = body
function body.new(x0, y0, vx0, vy0, m0) return setmetatable({x = x0, y = y0, vx = vx0, vy = vy0, m = m0}, body) end

local function nbody(n)
  local bs = {}
  for k = 0, 5 do bs[k + 1] = body.new(k * 1.5 - 4.0, k % 3 * 0.75, k % 2 * 0.1 - 0.05, k * 0.02, 1.0 + k % 4) end
  local dt = 0.01
  local close = 0
  for step = 1, n do
    for i = 1, 6 do
      local a = bs[i]
      for j = i + 1, 6 do
        local b = bs[j]
        local dx = a.x - b.x
        local dy = a.y - b.y
        local d2 = dx * dx + dy * dy + 0.01
        local mag = dt / (d2 * d2)
        if d2 < 1.0 then close = close + 1 end
        a.vx = a.vx - dx * b.m * mag
        a.vy = a.vy - dy * b.m * mag
        b.vx = b.vx + dx * a.m * mag
        b.vy = b.vy + dy * a.m * mag
      end
    end
    for _, a in ipairs(bs) do
      a.x = a.x + dt * a.vx
      a.y = a.y + dt * a.vy
    end
  end
  return close
end

local function tak(x, y, z)
  if y >= x then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end

local function taks(n)
  local sum = 0
  for i = 0, n - 1 do sum = sum + tak(14 + i % 3, 8, 2) end
  return sum
end

local unit = {hp = 100, level = 1}
unit.__index = unit
function unit.new(cls, level0) return setmetatable({level = level0}, cls) end
function unit:base() return 3 end
function unit:power() return self:base() * self.level end
function unit:hit(other) other:hurt(self:power()) end
function unit:hurt(d)
  self.hp = self.hp - d
  if self.hp <= 0 then self.hp = self.hp + 100 end
end
local archer = setmetatable({}, unit)
archer.__index = archer
function archer:base() return 5 end
local knight = setmetatable({armor = 2}, unit)
knight.__index = knight
function knight:base() return 7 end
function knight:hurt(d)
  self.hp = self.hp - (d > self.armor and d - self.armor or 0)
  if self.hp <= 0 then self.hp = self.hp + 120 end
end
local mage = setmetatable({}, archer)
mage.__index = mage
function mage:power() return self:base() * self.level + 4 end

local function units(n)
  local all = {}
  for k = 0, 39 do
    local c = k % 4
    if c == 0 then all[k + 1] = unit.new(unit, k % 5 + 1)
    elseif c == 1 then all[k + 1] = unit.new(archer, k % 3 + 1)
    elseif c == 2 then all[k + 1] = unit.new(knight, k % 4 + 1)
    else all[k + 1] = unit.new(mage, k % 2 + 1) end
  end
  for t = 0, n - 1 do
    for i = 0, 39 do all[i + 1]:hit(all[(i * 7 + t) % 40 + 1]) end
  end
  local sum = 0
  for _, u in ipairs(all) do sum = sum + u.hp end
  return sum
end

local function insertion_sort(xs, less)
  local n = #xs
  for i = 2, n do
    local v = xs[i]
    local j = i - 1
    while j >= 1 and less(v, xs[j]) do
      xs[j + 1] = xs[j]
      j = j - 1
    end
    xs[j + 1] = v
  end
  return xs
end
local function count_if(xs, test)
  local c = 0
  for _, x in ipairs(xs) do if test(x) then c = c + 1 end end
  return c
end

local function sorts(n)
  local orders = {function(a, b) return a < b end,
                  function(a, b)
                    local x = a % 10
                    local y = b % 10
                    return x < y or (x == y and a < b)
                  end,
                  function(a, b) return b < a end}
  local total = 0
  for r = 0, n - 1 do
    local xs = {}
    for k = 0, 59 do xs[k + 1] = (k * 37 + r * 11) % 101 end
    insertion_sort(xs, orders[r % 3 + 1])
    total = (total + xs[1] * 7 + xs[31] * 3 + xs[60] + count_if(xs, function(x) return x % 3 == 0 end)) & 1048575
  end
  return total
end

local function timers(n)
  local actions = {function(s, a) return (s + a) & 65535 end,
                   function(s, a) return (s * 3 + 1) & 65535 end,
                   function(s, a) return s ~ a end,
                   function(s, a) return (s + (s >> 3)) & 65535 end}
  local all = {}
  for k = 0, 15 do all[k + 1] = {due = k % 5, action = actions[k % 4 + 1], arg = k * 17, period = k % 7 + 1} end
  local state, fired = 1, 0
  for now = 0, n - 1 do
    for _, tm in ipairs(all) do
      if tm.due <= now then
        local f = tm.action
        state = f(state, tm.arg)
        tm.due = now + tm.period + state % 3
        fired = fired + 1
      end
    end
  end
  return state * 1000 + fired % 1000
end

local tnode = {item = 0}
tnode.__index = tnode
function tnode:check()
  if self.left == nil then return self.item end
  return (self.item + self.left:check() - self.right:check()) & 65535
end
local grow
grow = function(item, d)
  if d == 0 then return setmetatable({item = item}, tnode) end
  return setmetatable({right = grow(item * 2, d - 1), left = grow(item * 2 - 1, d - 1), item = item & 255}, tnode)
end

local function forest(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + grow(i, 11):check() + i) & 1048575 end
  return sum
end

local record = {id = 0, kind = 0, x = 0, y = 0, alive = true}
record.__index = record

local function chain(n)
  local total = 0
  for r = 0, n - 1 do
    local head = nil
    for i = 0, 399 do
      head = setmetatable({id = i, kind = (i + r) % 5, x = i * 3 & 255, y = i * 7 & 255, alive = i % 4 ~= 0,
                           next = head}, record)
    end
    local p = head
    local sum = 0
    while p ~= nil do
      if p.alive then
        if p.kind == 2 then sum = sum + p.x else sum = sum + p.y + p.id end
      end
      p = p.next
    end
    total = (total + sum) & 1048575
  end
  return total
end

local function wordfreq(n)
  local syllables = {'ka', 'lo', 'mi', 'ren', 'tu', 'sha', 'vo', 'el'}
  local seed = 7
  local total = 0
  for page = 0, n - 1 do
    local counts = {page = -page}
    for i = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      local w = syllables[seed % 8 + 1] .. syllables[seed // 8 % 8 + 1]
      if seed % 3 == 0 then w = w .. syllables[seed // 64 % 8 + 1] end
      counts[w] = (counts[w] or 0) + 1
    end
    local distinct, squares = 0, 0
    for _, c in pairs(counts) do
      if c > 0 then
        distinct = distinct + 1
        squares = squares + c * c
      end
    end
    total = (total + distinct * 1000 + squares) & 1048575
  end
  return total
end

local paths
paths = function(memo, r, c)
  if r == 0 or c == 0 then return 1 end
  local key = 'p' .. r .. ',' .. c
  local known = memo[key]
  if known ~= nil then return known end
  local v = (paths(memo, r - 1, c) + paths(memo, r, c - 1)) & 65535
  memo[key] = v
  return v
end

local wnode = {weight = 1}
wnode.__index = wnode
function wnode.new(l, r)
  local self = setmetatable({}, wnode)
  self.left = l
  self.right = r
  if l ~= nil then self.weight = (l.weight + r.weight + 1) & 65535 end
  return self
end
local plant
plant = function(d)
  if d == 0 then return wnode.new() end
  return wnode.new(plant(d - 1), plant(d - 1))
end

local function inits(n)
  local sum = 0
  for i = 0, n - 1 do sum = (sum + plant(11).weight + i) & 1048575 end
  return sum
end

local cells
cells = function(x, y, size, depth)
  depth = depth or 0
  local dx = x + size // 2 - 512
  local dy = y + size // 2 - 512
  if dx * dx + dy * dy >= 90000 + size * size then return 0 end
  if size <= 4 then return 1 + depth % 3 end
  local h = size // 2
  return cells(x, y, h, depth + 1) + cells(x + h, y, h, depth + 1) + cells(x, y + h, h) + cells(x + h, y + h, h, depth + 1)
end

local function regions(n)
  local total = 0
  for i = 0, n - 1 do total = (total + cells(i % 16, 0, 1024)) & 1048575 end
  return total
end

local cursor = {}
cursor.__index = cursor
function cursor:peek() if self.pos < #self.tokens then return self.tokens[self.pos + 1] else return -9 end end
function cursor:take()
  local t = self.tokens[self.pos + 1]
  self.pos = self.pos + 1
  return t
end

local emit
emit = function(out, depth, seed)
  seed = (seed * 1103 + 12345) % 65536
  if depth == 0 or seed % 7 == 0 then
    out[#out + 1] = seed % 100
    return seed
  end
  local kind = seed % 3
  if kind == 0 then
    out[#out + 1] = -3
    seed = emit(out, depth - 1, seed)
    out[#out + 1] = -4
    return seed
  end
  seed = emit(out, depth - 1, seed)
  if kind == 1 then out[#out + 1] = -1 elseif seed % 2 == 0 then out[#out + 1] = -2 else out[#out + 1] = -5 end
  return emit(out, depth - 1, seed)
end

local function combine(op, left, right)
  right = right or 0
  if op == -1 then return (left + right) & 1048575 end
  if op == -5 then return (left - right) & 1048575 end
  return ((left & 1023) * (right & 1023)) & 1048575
end

function cursor:factor()
  local t = self:take()
  if t == -3 then
    local v = self:sum()
    self:take()
    return v
  end
  return t
end

function cursor:product()
  local v = self:factor()
  while self:peek() == -2 do
    self:take()
    v = combine(-2, v, self:factor())
  end
  return v
end

function cursor:sum()
  local v = self:product()
  local t = self:peek()
  while t == -1 or t == -5 do
    self:take()
    v = combine(t, v, self:product())
    t = self:peek()
  end
  return v
end

local function descent(n)
  local total = 0
  local seed = 7
  for i = 0, n - 1 do
    local tokens = {}
    seed = emit(tokens, 10, seed)
    local c = setmetatable({tokens = tokens, pos = 0}, cursor)
    total = (total + c:sum() + c.pos) & 1048575
  end
  return total
end

local particle = {}
particle.__index = particle
function particle:update(dt, gravity, drag)
  self.vy = self.vy - gravity * dt
  self.vx = self.vx * drag
  self.vy = self.vy * drag
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
  if self.y < 0.0 then
    self.y = -self.y
    self.vy = -self.vy * 0.8
    self.bounces = self.bounces + 1
  end
  if self.x < 0.0 or self.x > 100.0 then
    self.vx = -self.vx
    if self.x < 0.0 then self.x = -self.x else self.x = 200.0 - self.x end
  end
end

local function particles(n)
  local ps = {}
  for k = 0, 299 do
    ps[k + 1] = setmetatable({x = k % 100 * 1.0, y = 10.0 + k % 7, vx = k % 11 * 0.5 - 2.5, vy = k % 5 * 1.5,
                              bounces = 0}, particle)
  end
  for step = 1, n do
    for _, p in ipairs(ps) do p:update(0.05, 9.81, 0.999) end
  end
  local bounces, right = 0, 0
  for _, p in ipairs(ps) do
    bounces = bounces + p.bounces
    if p.x > 50.0 then right = right + 1 end
  end
  return bounces * 1000 + right
end

local state = {}
state.__index = state
function state:enter(a) a.changes = a.changes + 1 end
function state:next(a, input) return self end
local function state_class(parent)
  local cls = setmetatable({}, parent)
  cls.__index = cls
  return cls
end
local idle_state, walk_state, jump_state, strike_state =
  state_class(state), state_class(state), state_class(state), state_class(state)
function idle_state:next(a, input)
  if input == 1 then return a.book[2] end
  if input == 2 then return a.book[3] end
  a.rest = a.rest + 1
  return self
end
function walk_state:next(a, input)
  a.dist = a.dist + a.speed
  if input == 0 then return a.book[1] end
  if input == 3 then return a.book[4] end
  return self
end
function jump_state:enter(a)
  a.changes = a.changes + 1
  a.height = 4
end
function jump_state:next(a, input)
  a.height = a.height - 1
  if a.height > 0 then return self else return a.book[1] end
end
function strike_state:next(a, input)
  a.hits = a.hits + 1
  if input == 3 then return self else return a.book[2] end
end

local walker = {}
walker.__index = walker
function walker:step(input)
  local s = self.st:next(self, input)
  if s ~= self.st then
    s:enter(self)
    self.st = s
  end
end

local function machine(n)
  local book = {setmetatable({}, idle_state), setmetatable({}, walk_state), setmetatable({}, jump_state),
                setmetatable({}, strike_state)}
  local all = {}
  for k = 0, 49 do
    all[k + 1] = setmetatable({st = book[1], book = book, speed = 1 + k % 3, rest = 0, dist = 0, height = 0, hits = 0,
                               changes = 0}, walker)
  end
  local seed = 3
  for t = 1, n do
    for _, a in ipairs(all) do
      seed = (seed * 1103 + 12345) % 65536
      a:step(seed // 256 % 4)
    end
  end
  local sum = 0
  for _, a in ipairs(all) do sum = (sum + a.rest + a.dist * 3 + a.hits * 5 + a.changes * 7) & 1048575 end
  return sum
end

local function count_entries(t)
  local k = 0
  for _ in pairs(t) do k = k + 1 end
  return k
end

local function memo(n)
  local total = 0
  for i = 0, n - 1 do
    local table = {seed = i}
    total = (total + paths(table, 18 + i % 5, 16 + i % 3) + count_entries(table)) & 1048575
  end
  return total
end

local function divmod(a, b) return {a // b, a % b} end

local function pairs_of(n)
  local acc = 0
  for i = 1, n do
    local p = divmod(i % 10007 * 7919 % 100003, 97)
    local q = {p[2], p[1], i & 15}
    acc = (acc + q[1] * 3 + q[2] + q[3]) & 1048575
  end
  return acc
end

local spark = {x = 0, y = 0, vx = 0, vy = 0, life = 0}
spark.__index = spark
function spark:step()
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  self.vy = self.vy - 1
  self.life = self.life - 1
  return self.life > 0 and self.y > -500
end

local function swarm(n)
  local sparks = {}
  local seed = 1
  local landed = 0
  for t = 0, n - 1 do
    for k = 0, 19 do
      seed = (seed * 1103 + 12345) % 65536
      sparks[#sparks + 1] = setmetatable({x = seed % 200, vx = seed % 7 - 3, vy = 5 + seed % 11,
                                          life = 10 + seed % 40}, spark)
    end
    local alive = {}
    for _, s in ipairs(sparks) do
      if s:step() then alive[#alive + 1] = s else landed = (landed + s.x + s.y) & 1048575 end
    end
    sparks = alive
  end
  return landed * 1000 + #sparks
end

local function ticks(n)
  local mobs = {}
  for k = 1, 16 do mobs[k] = {hp = 1000, score = 0} end
  local lasting = {}
  local seed = 3
  for t = 0, n - 1 do
    local queue = {}
    for i = 1, 40 do
      seed = (seed * 1103 + 12345) % 65536
      queue[i] = {kind = seed % 4, target = mobs[seed // 4 % 16 + 1], amount = seed % 23, left = seed % 7}
    end
    for _, e in ipairs(queue) do
      local a = e.target
      if e.kind == 0 then a.hp = a.hp - e.amount
      elseif e.kind == 1 then a.hp = a.hp + e.amount // 2
      elseif e.kind == 2 then a.score = a.score + e.amount
      else
        a.last = e
        lasting[#lasting + 1] = e
      end
    end
    local still = {}
    for _, e in ipairs(lasting) do
      e.target.score = e.target.score + 1
      e.left = e.left - 1
      if e.left > 0 then still[#still + 1] = e end
    end
    lasting = still
  end
  local sum = 0
  for _, a in ipairs(mobs) do
    sum = (sum + a.hp * 3 + a.score + (a.last == nil and 0 or a.last.amount)) & 1048575
  end
  return sum * 1000 + #lasting % 1000
end

local function graph(n)
  local total = 0
  for r = 0, n - 1 do
    local root = {id = 0, edges = {}, mark = 0}
    local nodes = {root}
    for i = 1, 299 do
      local p = nodes[(i * 7 + r) % i + 1]
      local g = {id = i, parent = p, edges = {p}, mark = 0}
      p.edges[#p.edges + 1] = g
      nodes[#nodes + 1] = g
    end
    local seen, sum = 0, 0
    local frontier = {root}
    root.mark = r + 1
    while #frontier > 0 do
      local ahead = {}
      for _, v in ipairs(frontier) do
        seen = seen + 1
        sum = (sum + v.id * (v.parent == nil and 1 or v.parent.id % 7 + 1)) & 1048575
        for _, w in ipairs(v.edges) do
          if w.mark ~= r + 1 then
            w.mark = r + 1
            ahead[#ahead + 1] = w
          end
        end
      end
      frontier = ahead
    end
    total = (total + sum + seen) & 1048575
  end
  return total
end

local function csv(n)
  local seen, seen_size = {[""] = n}, 1
  local target = ""
  for c = 0, 11 do
    if c > 0 then target = target .. "," end
    target = target .. "f" .. (77 * 13 + c * 7) % 1000
  end
  local prev = ""
  local below, same = 0, 0
  for r = 0, n - 1 do
    local line = ""
    for c = 0, 11 do
      if c > 0 then line = line .. "," end
      line = line .. "f" .. (r % 500 * 13 + c * 7) % 1000
    end
    if line < prev then below = below + 1 end
    if line == target then same = same + 1 end
    if seen[line] == nil then seen_size = seen_size + 1 end
    seen[line] = r
    prev = line
  end
  return below * 1000 + same * 7 + seen_size
end

local function bfs(n)
  local total = 0
  for round = 0, n - 1 do
    local dist, size = {[0] = 0}, 1
    local queue = {0}
    local head = 1
    local far = 0
    while head <= #queue do
      local cell = queue[head]
      head = head + 1
      local d = dist[cell] + 1
      local x = cell % 64
      local y = cell // 64
      for k = 0, 3 do
        local nx, ny = x, y
        if k == 0 then nx = x + 1 elseif k == 1 then nx = x - 1 elseif k == 2 then ny = y + 1 else ny = y - 1 end
        if not (nx < 0 or ny < 0 or nx >= 64 or ny >= 64) then
          local next = ny * 64 + nx
          if (nx * 7 + ny * 13 + round) % 11 ~= 0 and dist[next] == nil then
            dist[next] = d
            size = size + 1
            if d > far then far = d end
            queue[#queue + 1] = next
          end
        end
      end
    end
    total = (total + size * 3 + far) & 1048575
  end
  return total
end

local function list_contains(xs, x)
  for i = 1, #xs do if xs[i] == x then return true end end
  return false
end

local function bags(n)
  local items = {"sword", "shield", "potion", "key", "map", "rope", "torch", "gem", "bread", "arrow"}
  local extra = {"coin", "coin", "gem"}
  local total = 0
  for i = 0, n - 1 do
    local bag = {}
    for k = 0, 7 do
      local it = items[(i * 7 + k * 3 + k * k) % 10 + 1]
      if not list_contains(bag, it) then bag[#bag + 1] = it end
    end
    local all = {}
    for _, x in ipairs(bag) do all[#all + 1] = x end
    for _, x in ipairs(extra) do all[#all + 1] = x end
    for _, x in ipairs(all) do
      if x == "key" then total = total + 3
      elseif x == "gem" then total = total + 5
      else total = total + 1 end
    end
    if list_contains(all, "torch") and list_contains(all, "rope") then total = total + 7 end
    if #bag == 0 then total = total + 100 end
    total = total & 16777215
  end
  return total
end

local function primes(n)
  local found = {2}
  local candidate = 3
  while #found < n do
    local c = candidate
    candidate = candidate + 1
    if c % 2 ~= 0 then
      local prime = true
      for _, p in ipairs(found) do
        if p * p > c then break end
        if c % p == 0 then
          prime = false
          break
        end
      end
      if prime then found[#found + 1] = c end
    end
  end
  local sum = 0
  for mark = 0, 1999 do
    local limit = mark * 37 % found[n]
    local j = 1
    while true do
      if found[j] > limit then break end
      j = j + 1
    end
    sum = (sum + found[j]) & 1048575
  end
  return sum
end

local function tiles(n)
  local total = 0
  for round = 0, n - 1 do
    local map, size = {[-1] = round}, 1
    local seed = round + 1
    for k = 0, 2999 do
      seed = (seed * 1103 + 12345) % 65536
      local x = seed % 200
      local y = seed // 200 % 150
      local key = y * 4096 + x
      if map[key] == nil then size = size + 1 end
      map[key] = seed % 5
    end
    local score = 0
    for key, v in pairs(map) do
      if key >= 0 then
        local around = 0
        if map[key + 1] ~= nil then around = around + 1 end
        if map[key - 1] ~= nil then around = around + 1 end
        around = around + (map[key + 4096] or 0)
        around = around + (map[key - 4096] or 0)
        score = score + around * v
      end
    end
    total = (total + score + size) & 1048575
  end
  return total
end

local function spawn(kind, x, y, hp, speed)
  x = x or 0
  y = y or 0
  hp = hp or 10
  speed = speed or 1
  return (kind * 31 + x * 7 + y * 3 + hp * 5 + speed) & 65535
end

local function options(n)
  local args = {1, 2, 3}
  local s = 0
  for i = 0, n - 1 do
    local kind = i & 7
    s = (s + spawn(kind)) & 1048575
    s = (s + spawn(kind, i & 15)) & 1048575
    s = (s + spawn(kind, nil, nil, 20)) & 1048575
    s = (s + spawn(kind, nil, i & 31, nil, 2)) & 1048575
    s = (s + spawn(table.unpack(args))) & 1048575
  end
  return s
end

local function bits(n)
  local x = 12345
  local count, flags, full = 0, 0, 0
  for i = 0, n - 1 do
    x = (x ~ (x << 7)) & 16777215
    x = x ~ (x >> 9)
    x = (x ~ (x << 8)) & 16777215
    local v = x & 4095
    while v ~= 0 do
      v = v & (v - 1)
      count = count + 1
    end
    flags = flags | (1 << (x & 15))
    if (flags & 255) == 255 then
      flags = flags & ~255
      full = full + 1
    end
    if (flags >> 8) == 255 then flags = 0 end
  end
  return (count + full * 7 + flags) & 16777215
end

local function states(n)
  local after = {idle = "walk", walk = "run", run = "rest", rest = "idle"}
  local agents = {{state = "idle", timer = 0, energy = 50}}
  for k = 1, 49 do
    agents[#agents + 1] = {state = "idle", timer = k % 7, energy = 20 + k}
  end
  local moved = 0
  for t = 0, n - 1 do
    for _, a in ipairs(agents) do
      if a.state == "idle" then
        a.energy = a.energy + 2
      elseif a.state == "walk" then
        a.energy = a.energy - 1
        moved = moved + 1
      elseif a.state == "run" then
        a.energy = a.energy - 3
        moved = moved + 3
      elseif a.state == "rest" then
        a.energy = a.energy + 4
      end
      a.timer = a.timer + 1
      if a.timer >= 5 or a.energy < 0 then
        a.timer = 0
        a.state = after[a.state]
      end
    end
  end
  local resting = 0
  for _, a in ipairs(agents) do if a.state == "rest" then resting = resting + 1 end end
  return (moved & 1048575) * 100 + resting
end

local function names(n)
  local parts = {"ka", "lo", "mir", "an", "dre", "th", "o", "ven"}
  local total = 0
  for round = 0, n - 1 do
    local sorted = {}
    for k = 0, 119 do
      local s = (k * 37 + round * 11) % 512
      local name = parts[s % 8 + 1] .. parts[s // 8 % 8 + 1] .. parts[s // 64 + 1]
      local j = #sorted
      sorted[j + 1] = name
      while j > 0 and name < sorted[j] do
        sorted[j + 1] = sorted[j]
        j = j - 1
      end
      sorted[j + 1] = name
    end
    for k = 0, 119 do
      local wanted = sorted[k * 7 % 120 + 1]
      local lo, hi = 0, #sorted - 1
      while lo < hi do
        local mid = (lo + hi) // 2
        if sorted[mid + 1] < wanted then lo = mid + 1 else hi = mid end
      end
      total = (total + lo) & 1048575
    end
  end
  return total
end

local function life(n)
  local rows = {}
  for y = 0, 47 do
    local row = {}
    for x = 0, 47 do
      row[#row + 1] = ((x * 5 + y * 3) % 7 == 0 or (x + y) % 5 == 1) and 1 or 0
    end
    rows[#rows + 1] = row
  end
  for g = 0, n - 1 do
    local fresh = {}
    local y = 0
    for _, row in ipairs(rows) do
      local up = rows[(y + 47) % 48 + 1]
      local down = rows[(y + 1) % 48 + 1]
      local out = {}
      local x = 0
      for _, cell in ipairs(row) do
        local l = (x + 47) % 48 + 1
        local r = (x + 1) % 48 + 1
        local around = up[l] + up[x + 1] + up[r] + row[l] + row[r] + down[l] + down[x + 1] + down[r]
        out[#out + 1] = (around == 3 or (cell == 1 and around == 2)) and 1 or 0
        x = x + 1
      end
      fresh[#fresh + 1] = out
      y = y + 1
    end
    rows = fresh
  end
  local alive = 0
  for _, row in ipairs(rows) do for _, cell in ipairs(row) do alive = alive + cell end end
  return alive
end

local function grown_lines(n, spread)
  local same, below = 0, 0
  local last = ""
  for r = 0, n - 1 do
    local line = ""
    for k = 0, 399 do
      line = line .. "w" .. (k * 7 + r) % spread .. " "
    end
    if line == last then same = same + 1 end
    if line < last then below = below + 1 end
    last = line
  end
  return same * 1000 + below
end
local function lines(n) return grown_lines(n, 10) end
local function journal(n) return grown_lines(n, 1000) end

local gear = {}
gear.__index = gear
function gear.new(worth, weight)
  return setmetatable({worth = worth or 1, weight = weight or 1}, gear)
end
function gear:appraise(rate, bonus)
  return self.worth * (rate or 1) + (bonus or 0)
end
function gear:visit(v, depth)
  depth = depth or 0
  return v:seen(self:appraise(2), depth)
end
local blade = setmetatable({}, {__index = gear})
blade.__index = blade
function blade.new(worth, edge)
  return setmetatable({worth = worth or 1, weight = 1, edge = edge or 3}, blade)
end
function blade:appraise(rate, bonus)
  return (self.worth + self.edge) * (rate or 1) + (bonus or 0)
end
local shield = setmetatable({}, {__index = gear})
shield.__index = shield
function shield.new(worth, weight)
  return setmetatable({worth = worth or 1, weight = weight or 1}, shield)
end
function shield:visit(v, depth)
  depth = depth or 0
  return v:seen(self:appraise(3, self.weight), depth + 1)
end
local pouch = setmetatable({}, {__index = gear})
pouch.__index = pouch
function pouch.new(inside)
  return setmetatable({worth = 1, weight = 1, inside = inside}, pouch)
end
function pouch:visit(v, depth)
  depth = depth or 0
  local sum = v:seen(self.worth, depth)
  for _, g in ipairs(self.inside) do sum = sum + g:visit(v, depth + 1) end
  return sum
end
local appraiser = {}
appraiser.__index = appraiser
function appraiser:seen(cost, depth, scale)
  self.count = self.count + 1
  return (cost * (scale or 1) + (depth or 0)) % 97
end

local function visits(n)
  local items = {}
  for k = 0, 39 do
    local m = k % 4
    if m == 0 then items[#items + 1] = gear.new(k % 7, 2) end
    if m == 1 then items[#items + 1] = blade.new(k % 5, k % 3) end
    if m == 2 then items[#items + 1] = shield.new(3, k % 4) end
    if m == 3 then items[#items + 1] = pouch.new({gear.new(k % 3), blade.new(nil, 1)}) end
  end
  local v = setmetatable({count = 0}, appraiser)
  local total = 0
  for round = 0, n - 1 do
    for _, item in ipairs(items) do total = (total + item:visit(v, round & 3)) & 1048575 end
  end
  return total + v.count
end

local function on_hit(amount, source, scale) return amount * (scale or 1) + (source or 0) end
-- Every handler takes the source second, used or not: the Lua way to one call for all of them.
local function on_heal(amount, _, cap) cap = cap or 50; return amount < cap and amount or cap end
local function on_score(amount, _, bonus, points) return (points or 1) + amount + (bonus or 2) end
local function on_mark(amount, source) return (amount ~ (source or 1)) & 255 end

local function broadcast(handlers, amount, source)
  local s = 0
  for _, h in ipairs(handlers) do s = s + h(amount, source) end
  return s
end
local function fire(handler, n, amount)
  return handler((amount or 1) + n, n & 7)
end

local function callbacks(n)
  local handlers = {on_hit, on_heal, on_score, on_mark}
  local total = 0
  for i = 0, n - 1 do
    total = (total + broadcast(handlers, i & 63, i & 7)) & 1048575
    total = (total + fire(handlers[(i & 3) + 1], i & 15, i & 31)) & 1048575
  end
  return total
end

local function heap_push(h, x)
  h[#h + 1] = x
  local i = #h - 1
  while i > 0 do
    local parent = (i - 1) // 2
    local p = h[parent + 1]
    if p <= x then break end
    h[i + 1] = p
    i = parent
  end
  h[i + 1] = x
end

local function heap_pop(h)
  local top = h[1]
  local last = h[#h]
  h[#h] = nil
  local n = #h
  if n > 0 then
    local i = 0
    while true do
      local c = i * 2 + 1
      if c >= n then break end
      if c + 1 < n and h[c + 2] < h[c + 1] then c = c + 1 end
      if h[c + 1] >= last then break end
      h[i + 1] = h[c + 1]
      i = c
    end
    h[i + 1] = last
  end
  return top
end

local function heap(n)
  local total, seed = 0, 1
  for round = 0, n - 1 do
    local h = {}
    for k = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      heap_push(h, seed % 1000 + k)
      if k % 3 == 2 then total = (total * 3 + heap_pop(h)) & 1048575 end
    end
    while #h > 0 do total = (total * 3 + heap_pop(h)) & 1048575 end
  end
  return total
end

local function flood(n)
  local total = 0
  for round = 0, n - 1 do
    local grid = {}
    for y = 0, 39 do
      for x = 0, 39 do
        grid[y * 256 + x] = (x * x + y * 3 + x // 5 * (y // 7) + round) % 3
      end
    end
    local seen = {}
    local regions, largest = 0, 0
    for start, colour in pairs(grid) do
      if not seen[start] then
        regions = regions + 1
        local size = 0
        local todo = {start}
        seen[start] = regions
        while #todo > 0 do
          local cell = todo[#todo]
          todo[#todo] = nil
          size = size + 1
          for k = 0, 3 do
            local nxt = cell + 1
            if k == 1 then nxt = cell - 1 elseif k == 2 then nxt = cell + 256 elseif k == 3 then nxt = cell - 256 end
            if (grid[nxt] or -1) == colour and not seen[nxt] then
              seen[nxt] = regions
              todo[#todo + 1] = nxt
            end
          end
        end
        if size > largest then largest = size end
      end
    end
    total = (total + regions * 1000 + largest) & 1048575
  end
  return total
end

local function pages(n)
  local fruit = {'apple', 'pear', 'fig', 'plum', 'kiwi', 'lime', 'date'}
  local seen, size = {[''] = 0}, 1
  local prev = ''
  local below, same = 0, 0
  for r = 0, n - 1 do
    local page = '<table id=' .. r % 7 .. '>'
    for row = 0, 39 do
      local i = (r * 3 + row * 11) % 97
      page = page .. '<tr><td>' .. fruit[i % 7 + 1] .. '</td><td>' .. i * 3 % 50 .. '</td><td>' .. i * 37 % 1000 // 100 ..
             '.' .. i * 37 % 100 .. '</td></tr>'
    end
    page = page .. '</table>'
    if page == prev then same = same + 1 end
    if page < prev then below = below + 1 end
    if seen[page] == nil then size = size + 1 end
    seen[page] = r
    prev = page
  end
  return below * 100000 + same * 1000 + size
end

local function report(n)
  local zones = {'north', 'south', 'east', 'west', 'keep'}
  local kinds = {'wolf', 'bat', 'slime', 'ghost'}
  local counts = {[''] = 0}
  for i = 0, n - 1 do
    local key = zones[i % 5 + 1] .. '/' .. kinds[i * 7 % 4 + 1] .. ':' .. i * 13 % 9 .. '#' .. i % 3
    counts[key] = (counts[key] or 0) + 1
  end
  local total, missing = 0, 0
  for i = 0, n - 1 do
    local level = i % 11
    local key = zones[i % 5 + 1] .. '/' .. kinds[i % 4 + 1] .. ':' .. level .. '#' .. level % 3
    local c = counts[key]
    if c ~= nil then total = (total + c) & 1048575 else missing = missing + 1 end
  end
  return total * 1024 + missing % 1024
end

local function tokens(n)
  local chars = {'a', 'b', 'x', '1', '7', ' ', '+', '(', ')', 'z', '0', ' '}
  local classes = {a = 'letter', b = 'letter', x = 'letter', z = 'letter', ['1'] = 'digit',
                   ['7'] = 'digit', ['0'] = 'digit', [' '] = 'blank', ['+'] = 'sign', ['('] = 'open',
                   [')'] = 'close'}
  local counts = {word = 0, number = 0, sign = 0, paren = 0, keyword = 0}
  local longest, raised, seed = '', 0, 11
  for r = 1, n do
    local state, text, depth = 'start', '', 0
    for i = 0, 40 do
      local cls, ch = 'blank', ' '
      if i < 40 then
        seed = (seed * 1103 + 12345) % 65536
        ch = chars[seed // 16 % 12 + 1]
        cls = classes[ch]
      end
      if state == 'word' and cls ~= 'letter' and cls ~= 'digit' then
        if text == 'ab' or text == 'xz' or text == 'zax' then counts['keyword'] = counts['keyword'] + 1
        else counts['word'] = counts['word'] + 1 end
        if longest < text then
          longest = text
          raised = raised + 1
        end
        state = 'start'
      elseif state == 'number' and cls ~= 'digit' then
        counts['number'] = counts['number'] + 1
        state = 'start'
      end
      if state == 'start' then
        if cls == 'letter' then
          state = 'word'
          text = ch
        elseif cls == 'digit' then
          state = 'number'
          text = ch
        elseif cls == 'sign' then
          counts['sign'] = counts['sign'] + 1
        elseif cls == 'open' then
          depth = depth + 1
          counts['paren'] = counts['paren'] + 1
        elseif cls == 'close' and depth > 0 then
          depth = depth - 1
        end
      else
        text = text .. ch
      end
    end
  end
  local mixed = counts['word'] * 7 + counts['keyword'] * 13 + counts['number'] * 17 +
                counts['sign'] * 19 + counts['paren'] * 23
  return (mixed & 1048575) * 100 + raised % 100
end

local function roster(n)
  local firsts = {'ana', 'bo', 'cyr', 'dag', 'eli', 'fen', 'gus'}
  local families = {'moor', 'vale', 'ash', 'brook', 'stone'}
  local titles = {'mage', 'knight', 'archer', 'smith'}
  local total = 0
  for round = 0, n - 1 do
    local rows = {}
    for i = 0, 23 do
      local s = (i * 17 + round * 5) % 35
      rows[#rows + 1] = {firsts[s % 7 + 1], families[s // 7 + 1], titles[(i + round) % 4 + 1]}
    end
    local keys, index = {}, {[''] = -1}
    for i = 0, 23 do
      local row = rows[i + 1]
      local key = row[2] .. ', ' .. row[1]
      index[key] = i
      local j = #keys
      keys[j + 1] = key
      while j > 0 and key < keys[j] do
        keys[j + 1] = keys[j]
        j = j - 1
      end
      keys[j + 1] = key
    end
    local knights, first_mage = 0, ''
    for _, key in ipairs(keys) do
      local row = rows[index[key] + 1]
      local title = row[3]
      if title == 'knight' then knights = knights + 1
      elseif title == 'mage' and (first_mage == '' or row[1] < first_mage) then first_mage = row[1] end
    end
    local m = -1
    for k = 1, 7 do
      if firsts[k] == first_mage then m = k - 1 end
    end
    total = (total + knights * 31 + index[keys[1]] * 7 + index[keys[24]] + m) & 1048575
  end
  return total
end

local function quests(n)
  local events = {'talk', 'fight', 'give', 'wait', 'talk', 'leave', 'give', 'fight'}
  local next_stage = {['new/talk'] = 'asked', ['asked/give'] = 'helped', ['asked/fight'] = 'angry',
                      ['helped/talk'] = 'done', ['angry/give'] = 'asked', ['angry/leave'] = 'new',
                      ['done/leave'] = 'new'}
  local reached = {new = 0, asked = 0, helped = 0, angry = 0, done = 0}
  local stages = {}
  for k = 1, 8 do stages[k] = 'new' end
  local ignored, seed = 0, 7
  for r = 1, n do
    for g = 1, 8 do
      seed = (seed * 1103 + 12345) % 65536
      local event = events[seed // 32 % 8 + 1]
      local stage = stages[g]
      if event == 'wait' or (stage == 'done' and event ~= 'leave') then
        ignored = ignored + 1
      elseif stage ~= 'angry' and event == 'fight' and stage ~= 'new' then
        stages[g] = 'angry'
        reached['angry'] = reached['angry'] + 1
      else
        local after = next_stage[stage .. '/' .. event]
        if after ~= nil then
          stages[g] = after
          reached[after] = reached[after] + 1
        else
          ignored = ignored + 1
        end
      end
    end
  end
  local weighed = reached['done'] * 31 + reached['angry'] * 7 + reached['helped'] * 3 + reached['asked']
  return (weighed & 1048575) * 100 + ignored % 100
end

local function stats(n)
  local s = {blows = 0, damage = 0, crits = 0, misses = 0, kills = 0, heals = 0}
  local hp, seed = 100, 11
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local roll = seed // 64 % 32
    s['blows'] = s['blows'] + 1
    if roll < 4 then
      s['misses'] = s['misses'] + 1
    else
      local hit = roll // 2 + 3
      if roll > 28 then
        hit = hit * 2
        s['crits'] = s['crits'] + 1
      end
      s['damage'] = s['damage'] + hit
      hp = hp - hit
      if hp <= 0 then
        s['kills'] = s['kills'] + 1
        hp = 100
      end
    end
    if i % 16 == 0 then s['heals'] = s['heals'] + s['kills'] % 3 end
  end
  return (s['blows'] + s['damage'] * 3 + s['crits'] * 5 + s['misses'] * 7 + s['kills'] * 11 + s['heals']) & 16777215
end

local function make_grid(w, h, v)
  local g = {}
  for y = 1, h do
    local row = {}
    for x = 1, w do row[x] = v end
    g[y] = row
  end
  return g
end

local function heat(n)
  local w, h = 48, 48
  local a = make_grid(w, h, 0)
  local b = make_grid(w, h, 0)
  local hot = 0
  for step = 0, n - 1 do
    local s = step % 5
    a[11 + s][13] = 4096
    a[31][21 + s * 3] = 8192
    for y = 2, h - 1 do
      local up, row, down, out = a[y - 1], a[y], a[y + 1], b[y]
      for x = 2, w - 1 do
        local v = (row[x] * 4 + up[x] + down[x] + row[x - 1] + row[x + 1]) // 8
        out[x] = v
        if v > 300 then hot = hot + 1 end
      end
    end
    a, b = b, a
  end
  local sum = 0
  for y = 0, h - 1 do
    for x = 0, w - 1 do
      sum = (sum + a[y + 1][x + 1] * ((x + y) % 7 + 1)) & 16777215
    end
  end
  return sum + hot
end

local mover = {}
mover.__index = mover
function mover.new(cls, x0, vx0)
  return setmetatable({x = x0, vx = vx0, hp = 100, ticks = 0}, cls)
end
function mover:update()
  self.ticks = self.ticks + 1
  self.x = self.x + self.vx
  if self.x > 1000 or self.x < 0 then self.vx = -self.vx end
end
function mover:damage(d)
  self.hp = self.hp - d
  if self.hp <= 0 then self.hp = 100 end
  return d
end
function mover:score() return self.x + self.hp end

local walker2 = setmetatable({}, {__index = mover})
walker2.__index = walker2
function walker2.new(cls, x0, vx0)
  local o = mover.new(cls, x0, vx0)
  o.steps = 0
  return o
end
function walker2:update()
  mover.update(self)
  self.steps = self.steps + 1
end
function walker2:score() return mover.score(self) + self.steps % 7 end

local guard2 = setmetatable({}, {__index = walker2})
guard2.__index = guard2
function guard2.new(cls, x0, vx0)
  local o = walker2.new(cls, x0, vx0)
  o.armor = 3
  return o
end
function guard2:update()
  walker2.update(self)
  if self.ticks % 4 == 0 then self.armor = (self.armor + 1) % 6 end
end
function guard2:damage(d) return mover.damage(self, d > self.armor and d - self.armor or 0) end

local captain = setmetatable({}, {__index = guard2})
captain.__index = captain
function captain.new(cls, x0, vx0)
  local o = guard2.new(cls, x0, vx0)
  o.rage = 0
  return o
end
function captain:update()
  guard2.update(self)
  self.rage = (self.rage + self.armor) % 50
end
function captain:damage(d)
  local taken = guard2.damage(self, d)
  self.rage = self.rage + taken
  return taken
end
function captain:score() return walker2.score(self) + self.rage end

local function layers(n)
  local all = {}
  for k = 0, 31 do
    local c = k % 4
    if c == 0 then all[#all + 1] = mover:new(k * 13, 1 + k % 3)
    elseif c == 1 then all[#all + 1] = walker2:new(k * 7, 2)
    elseif c == 2 then all[#all + 1] = guard2:new(k * 5, 3)
    else all[#all + 1] = captain:new(k * 11, 1) end
  end
  local dealt = 0
  for r = 0, n - 1 do
    for _, m in ipairs(all) do m:update() end
    dealt = dealt + all[r % 32 + 1]:damage(r % 9 + 1)
  end
  local sum = dealt
  for _, m in ipairs(all) do sum = (sum + m:score()) & 16777215 end
  return sum
end

local g_score, g_combo, g_best_combo, g_clock, g_px, g_py, g_flags = 0, 0, 0, 0, 0, 0, nil

local function add_score(points)
  g_combo = g_combo + 1
  if g_combo > g_best_combo then g_best_combo = g_combo end
  g_score = g_score + points * (1 + g_combo // 10)
end
local function break_combo() g_combo = 0 end
local function move_player(dx, dy)
  g_px = g_px + dx
  g_py = g_py + dy
  if g_px < 0 then g_px = 0 end
  if g_px > 500 then g_px = 500 end
  if g_py < 0 then g_py = 0 end
  if g_py > 300 then g_py = 300 end
end
local function on_tick()
  g_clock = g_clock + 1
  if g_clock % 60 == 0 then g_flags[g_clock // 60 % 8 + 1] = g_score & 1 end
end
local function world(n)
  g_score, g_combo, g_best_combo, g_clock, g_px, g_py = 0, 0, 0, 0, 250, 150
  g_flags = {0, 0, 0, 0, 0, 0, 0, 0}
  local seed = 7
  for i = 0, n - 1 do
    seed = (seed * 1103 + 12345) % 65536
    local r = seed // 256
    on_tick()
    move_player(r % 5 - 2, r // 5 % 5 - 2)
    if r < 180 then add_score(r % 10 + 1) else break_combo() end
    if g_score > 1000000 then g_score = g_score - 1000000 end
  end
  local f = 0
  for _, b in ipairs(g_flags) do f = f * 2 + b end
  return g_score + g_best_combo * 7 + g_px * 11 + g_py * 13 + f
end

local function paths(n)
  local pos, dir = {}, {}
  for k = 0, 39 do
    pos[k + 1] = {x = k * 7 % 64, y = k * 13 % 64}
    local d = k % 4
    dir[k + 1] = d == 0 and {x = 1, y = 0} or (d == 1 and {x = 0, y = 1} or (d == 2 and {x = -1, y = 0} or {x = 0, y = -1}))
  end
  local trail, size = {}, 0
  local turns, moves = 0, 0
  for t = 1, n do
    for i = 1, 40 do
      local p, d = pos[i], dir[i]
      local next = {x = p.x + d.x, y = p.y + d.y}
      local last = trail[next.x * 4096 + next.y] or -100
      if next.x < 0 or next.y < 0 or next.x >= 64 or next.y >= 64 or last > t - 20 then
        dir[i] = (t + i - 1) % 3 == 0 and {x = d.y, y = -d.x} or {x = -d.y, y = d.x}
        turns = turns + 1
      else
        local key = p.x * 4096 + p.y
        if trail[key] == nil then size = size + 1 end
        trail[key] = t
        pos[i] = next
        moves = moves + 1
      end
    end
  end
  local sum = 0
  for _, p in ipairs(pos) do sum = sum + p.x * 64 + p.y end
  return sum + turns * 3 + moves * 7 + size
end

local function merge_sort(xs, key)
  local n = #xs
  if n < 2 then return xs end
  local left, right = {}, {}
  local half = n // 2
  for i = 1, n do
    if i <= half then left[#left + 1] = xs[i] else right[#right + 1] = xs[i] end
  end
  left = merge_sort(left, key)
  right = merge_sort(right, key)
  local out = {}
  local a, b, na, nb = 1, 1, #left, #right
  while a <= na and b <= nb do
    if key(right[b]) < key(left[a]) then
      out[#out + 1] = right[b]
      b = b + 1
    else
      out[#out + 1] = left[a]
      a = a + 1
    end
  end
  while a <= na do out[#out + 1] = left[a]; a = a + 1 end
  while b <= nb do out[#out + 1] = right[b]; b = b + 1 end
  return out
end
local function by_dist(m) return m.dist end
local function by_threat(m) return -m.threat * 100 - m.level end
local function by_level(m) return m.level * 1000 + m.id end

local function ranking(n)
  local ms = {}
  for k = 0, 199 do ms[k + 1] = {id = k, dist = k * 37 % 101, threat = k * 11 % 17, level = k % 9} end
  local keys = {by_dist, by_threat, by_level}
  local sum = 0
  for r = 0, n - 1 do
    local sorted = merge_sort(ms, keys[r % 3 + 1])
    sum = (sum + sorted[1].id * 3 + sorted[2].id * 5 + sorted[200].id) & 16777215
    local m = ms[r * 7 % 200 + 1]
    m.dist = (m.dist + 13) % 101
  end
  return sum
end

local function records(n)
  local kinds = {slime = {speed = 1, worth = 3, range = 40},
                 bat = {speed = 3, worth = 5, range = 90},
                 crab = {speed = 2, worth = 4, range = 60}}
  local names = {'slime', 'bat', 'crab'}
  local ents = {}
  for k = 0, 59 do
    ents[k + 1] = {x = k * 17 % 500, y = k * 29 % 300, dir = 1 - k % 2 * 2, kind = names[k % 3 + 1], age = 0, hits = 0}
  end
  local px, score = 250, 0
  for t = 0, n - 1 do
    px = (px + 7) % 500
    for _, e in ipairs(ents) do
      local cfg = kinds[e['kind']]
      e['x'] = e['x'] + e['dir'] * cfg['speed']
      if e['x'] < 0 or e['x'] > 500 then e['dir'] = -e['dir'] end
      e['age'] = e['age'] + 1
      local dx = e['x'] - px
      if dx < 0 then dx = -dx end
      if dx < cfg['range'] then
        e['hits'] = e['hits'] + 1
        score = score + cfg['worth']
      end
    end
  end
  local sum = score
  for _, e in ipairs(ents) do sum = (sum + e['x'] * 3 + e['hits'] + e['age'] % 11) & 16777215 end
  return sum
end

local function pad(n, width)
  local s = '' .. n
  local limit, w = 10, 1
  while w < width do
    if n < limit then s = ' ' .. s end
    limit = limit * 10
    w = w + 1
  end
  return s
end
local function clock_text(frames)
  local secs = frames // 60
  local m, s = secs // 60, secs % 60
  return (m < 10 and '0' or '') .. m .. ':' .. (s < 10 and '0' or '') .. s
end
local function join(items, sep)
  local out, first = '', true
  for _, it in ipairs(items) do
    if first then first = false else out = out .. sep end
    out = out .. it
  end
  return out
end
local function hud(n)
  local all_items = {'sword', 'shield', 'lamp', 'rope', 'key', 'map', 'herb', 'bow'}
  local carried = {}
  local seen, size = {}, 0
  local last, changes = '', 0
  local hp, gold = 100, 0
  for f = 0, n - 1 do
    if f % 7 == 0 then hp = (hp + 37) % 120 end
    if f % 3 == 0 then gold = (gold + f % 50) % 100000 end
    if f % 97 == 0 then
      if #carried >= 5 then carried = {} end
      carried[#carried + 1] = all_items[f // 97 % 8 + 1]
    end
    local line = 'HP ' .. pad(hp, 3) .. '/120  Gold ' .. pad(gold, 5) .. '  ' .. clock_text(f) .. '  [' .. join(carried, ', ') .. ']'
    if line ~= last then
      changes = changes + 1
      last = line
    end
    if seen[line] == nil then size = size + 1 end
    seen[line] = f
  end
  return changes * 7 + size
end

local abs = math.abs
local function clamp(v, lo, hi) return v < lo and lo or (v > hi and hi or v) end
local function max2(a, b) return a > b and a or b end
local function steer(n)
  local ps, ts = {}, {}
  for k = 0, 99 do
    ps[k + 1] = {k * 37 % 400, k * 53 % 300}
    ts[k + 1] = {k * 91 % 400, k * 17 % 300}
  end
  local arrived, far = 0, 0
  for t = 0, n - 1 do
    for i = 1, 100 do
      local p, tg = ps[i], ts[i]
      local dx, dy = tg[1] - p[1], tg[2] - p[2]
      local d = abs(dx) + abs(dy)
      far = max2(far, d)
      if d < 4 then
        arrived = arrived + 1
        ts[i] = {(tg[1] * 7 + 13 + t) % 400, (tg[2] * 11 + 7 + i - 1) % 300}
      else
        ps[i] = {p[1] + clamp(dx, -3, 3), p[2] + clamp(dy, -2, 2)}
      end
    end
  end
  local sum = arrived * 1000 + far
  for _, p in ipairs(ps) do sum = (sum + p[1] * 3 + p[2]) & 16777215 end
  return sum
end


local function dist(ax, ay, bx, by) return abs(ax - bx) + abs(ay - by) end
local function step_toward(a, b, most)
  local d = b - a
  if abs(d) <= most then return b end
  return d > 0 and a + most or a - most
end
local function aim(n)
  local xs, ys = {}, {}
  for k = 0, 49 do
    xs[k + 1] = k * 37 % 300
    ys[k + 1] = k * 91 % 200
  end
  local tx, ty, near, total = 150, 100, 0, 0
  for t = 0, n - 1 do
    tx = (tx + 13) % 300
    ty = (ty + 7) % 200
    for i = 1, 50 do
      local d = dist(xs[i], ys[i], tx, ty)
      if d < 40 then near = near + 1 end
      total = (total + d) & 1048575
      xs[i] = step_toward(xs[i], tx, 2)
      ys[i] = step_toward(ys[i], ty, 1)
    end
  end
  return total + near * 7
end

-- Programs past the first 77 live in a table of their own: the main chunk is near Lua's limit of
-- 200 locals.
local more = {}
do
  local function make_dialogue(n)
    local nodes = {[''] = n}
    local speakers = {'elder', 'smith', 'guard', 'witch'}
    for k = 0, 23 do
      local choices = {}
      for c = 0, k % 3 do
        local need = c == 2 and 'f' .. k % 5 or ''
        choices[#choices + 1] = {key = 'c' .. c, next = 'n' .. (k * 7 + c * 5 + 3) % 24, need = need, sets = 'f' .. (k + c) % 5}
      end
      nodes['n' .. k] = {speaker = speakers[k % 4 + 1], text = 'line ' .. k, choices = choices, last = k % 11 == 10}
    end
    return nodes
  end
  function more.dialogue(n)
    local nodes = make_dialogue(n)
    local flags, visits = {[''] = n}, {[''] = n}
    local seed, ends, blocked, witch = 5, 0, 0, 0
    for r = 0, n - 1 do
      local at = 'n' .. r % 24
      for steps = 0, 11 do
        local node = nodes[at]
        visits[at] = (visits[at] or 0) + 1
        if node['last'] then
          ends = ends + 1
          break
        end
        local choices = node['choices']
        seed = (seed * 1103 + 12345) % 65536
        local want = 'c' .. seed // 256 % 3
        local picked = nil
        for _, ch in ipairs(choices) do
          if ch['key'] == want then
            local need = ch['need']
            if need == '' or flags[need] then picked = ch else blocked = blocked + 1 end
          end
        end
        if picked == nil then picked = choices[1] end
        flags[picked['sets']] = seed % 3 ~= 0
        if node['speaker'] == 'witch' then witch = witch + 1 end
        at = picked['next']
      end
    end
    local sum = ends * 7 + blocked * 3 + witch
    for k, v in pairs(visits) do sum = (sum + v * v) & 16777215 end
    for k, v in pairs(flags) do if k ~= '' and v == true then sum = sum + 1 end end
    return sum
  end

  local function on_blink(tm, t) return 1 end
  local function on_regen(tm, t)
    tm.period = 3 + t % 5
    return 2
  end
  local function on_spawn(tm, t) return 3 + tm.fired % 4 end
  function more.wheel(n)
    local slots = {}
    for k = 0, 63 do slots[k] = {} end
    local actions = {on_blink, on_regen, on_spawn}
    for k = 0, 199 do
      local tm = {due = 1 + k % 50, period = 5 + k % 90, fired = 0, action = actions[k % 3 + 1]}
      local s = slots[tm.due % 64]
      s[#s + 1] = tm
    end
    local fired, score, spawned = 0, 0, 0
    for t = 1, n do
      local i = t % 64
      local bucket = slots[i]
      local keep = {}
      slots[i] = keep
      for _, tm in ipairs(bucket) do
        if tm.due > t then
          keep[#keep + 1] = tm
        else
          local act = tm.action
          local r = act(tm, t)
          score = (score + r * (t % 7 + 1)) & 16777215
          tm.fired = tm.fired + 1
          fired = fired + 1
          if r == 6 then
            local once = {due = t + 1 + t % 40, period = 0, fired = 0, action = on_blink}
            local s = slots[once.due % 64]
            s[#s + 1] = once
            spawned = spawned + 1
          end
          if tm.period > 0 then
            tm.due = t + tm.period
            local s = slots[tm.due % 64]
            s[#s + 1] = tm
          end
        end
      end
    end
    local waiting = 0
    for k = 0, 63 do waiting = waiting + #slots[k] end
    return score + fired * 3 + spawned * 5 + waiting
  end

  local function handle_hit(q, hp, e)
    local i = e.target
    hp[i] = hp[i] - e.amount
    if hp[i] <= 0 then q[#q + 1] = {kind = 'die', target = i, amount = 0} end
    return 1
  end
  local function handle_heal(q, hp, e)
    local i = e.target
    local v = hp[i] + e.amount
    hp[i] = v > 100 and 100 or v
    return 2
  end
  local function handle_die(q, hp, e)
    hp[e.target] = 100
    q[#q + 1] = {kind = 'drop', target = e.target, amount = e.target % 5}
    return 3
  end
  local function handle_drop(q, hp, e) return 4 + e.amount end
  function more.queue(n)
    local handlers = {hit = handle_hit, heal = handle_heal, die = handle_die, drop = handle_drop}
    local hp = {}
    for i = 0, 31 do hp[i] = 100 end
    -- q holds taken slots as false so that #q stays the count of slots
    local q, head = {}, 1
    local seed, score, handled, compactions = 3, 0, 0, 0
    for tick = 0, n - 1 do
      for k = 0, 5 do
        seed = (seed * 1103 + 12345) % 65536
        local r = seed // 256
        q[#q + 1] = {kind = r % 4 == 0 and 'heal' or 'hit', target = r % 32, amount = r % 23 + 1}
      end
      local budget = 7
      while budget > 0 and head <= #q do
        local e = q[head]
        q[head] = false
        head = head + 1
        local h = handlers[e.kind]
        score = (score + h(q, hp, e)) & 16777215
        handled = handled + 1
        budget = budget - 1
      end
      if head - 1 > 64 and (head - 1) * 2 > #q then
        local rest = {}
        for j = head, #q do rest[#rest + 1] = q[j] end
        q = rest
        head = 1
        compactions = compactions + 1
      end
    end
    local sum = score + handled * 3 + compactions * 5 + (#q - head + 1) * 7
    for i = 0, 31 do sum = sum + hp[i] end
    return sum
  end

  local function item_before(a, b)
    if a.kind ~= b.kind then return a.kind < b.kind end
    if a.worth ~= b.worth then return a.worth > b.worth end
    return a.name < b.name
  end
  local function sort_items(xs, before)
    for i = 2, #xs do
      local x = xs[i]
      local j = i - 1
      while j >= 1 and before(x, xs[j]) do
        xs[j + 1] = xs[j]
        j = j - 1
      end
      xs[j + 1] = x
    end
  end
  function more.loot(n)
    local kinds = {'potion', 'weapon', 'armor', 'scroll', 'gem'}
    local adjectives = {'red', 'blue', 'iron', 'oak', 'old', 'fine', 'small', 'great'}
    local pack, chest = {}, {}
    for k = 0, 39 do
      local it = {name = adjectives[k % 8 + 1] .. ' ' .. kinds[k * 3 % 5 + 1], kind = kinds[k % 5 + 1], weight = 1 + k * 7 % 9, worth = k * 13 % 50}
      if k % 2 == 0 then pack[#pack + 1] = it else chest[#chest + 1] = it end
    end
    local sum = 0
    for r = 0, n - 1 do
      sort_items(pack, item_before)
      local weight = 0
      for _, it in ipairs(pack) do weight = weight + it.weight end
      while weight > 90 do
        local out = table.remove(pack)
        weight = weight - out.weight
        chest[#chest + 1] = out
      end
      local wanted = adjectives[r % 8 + 1] .. ' ' .. kinds[r * 7 % 5 + 1]
      local found = nil
      for _, it in ipairs(chest) do
        if found == nil and it.name == wanted then found = it end
      end
      if found ~= nil then
        local rest = {}
        for _, it in ipairs(chest) do if it ~= found then rest[#rest + 1] = it end end
        chest = rest
        pack[#pack + 1] = found
      end
      local p = pack[r % #pack + 1]
      p.worth = (p.worth + 7) % 50
      sum = (sum + pack[1].worth * 3 + #pack * 5 + weight) & 16777215
    end
    return sum
  end

  local fv = {}
  fv.__index = fv
  local function new_fv(x, y) return setmetatable({x = x, y = y}, fv) end
  fv.__add = function(a, o) return new_fv(a.x + o.x, a.y + o.y) end
  fv.__mul = function(a, k) return new_fv(a.x * k, a.y * k) end
  function more.embers(n)
    local ps = {}
    local gravity = new_fv(0.0, -9.8)
    local dt = 0.02
    local seed, born, died, landed = 1, 0, 0, 0
    for step = 0, n - 1 do
      for k = 0, 3 do
        seed = (seed * 1103 + 12345) % 65536
        ps[#ps + 1] = {pos = new_fv(50.0 + seed % 100 * 0.1, 0.0), vel = new_fv(seed % 41 * 0.25 - 5.0, 6.0 + seed % 13 * 0.5), life = 40 + seed % 60}
        born = born + 1
      end
      local g = gravity * dt
      local i = 1
      while i <= #ps do
        local p = ps[i]
        p.vel = p.vel + g
        p.pos = p.pos + p.vel * dt
        p.life = p.life - 1
        if p.pos.y < 0.0 then
          p.pos = new_fv(p.pos.x, 0.0)
          p.vel = new_fv(p.vel.x * 0.5, -p.vel.y * 0.4)
          landed = landed + 1
        end
        if p.life <= 0 or p.pos.x < 45.0 or p.pos.x > 65.0 then
          local last = table.remove(ps)
          if i <= #ps then ps[i] = last end
          died = died + 1
        else
          i = i + 1
        end
      end
    end
    local high = 0
    for _, p in ipairs(ps) do if p.pos.y > 1.0 then high = high + 1 end end
    return born * 3 + died * 5 + landed * 7 + #ps * 11 + high
  end

  local abs = math.abs
  local function clear_line(grid, x0, y0, x1, y1)
    local dx = abs(x1 - x0)
    local dy = -abs(y1 - y0)
    local sx = x0 < x1 and 1 or -1
    local sy = y0 < y1 and 1 or -1
    local err = dx + dy
    local x, y = x0, y0
    while true do
      if x == x1 and y == y1 then return true end
      if grid[y][x] ~= 0 then return false end
      local e2 = 2 * err
      if e2 >= dy then
        err = err + dy
        x = x + sx
      end
      if e2 <= dx then
        err = err + dx
        y = y + sy
      end
    end
  end
  function more.sight(n)
    local grid = {}
    for y = 0, 39 do
      local row = {}
      for x = 0, 39 do
        row[x] = ((x * 7 + y * 13) % 17 == 0 or (x % 10 == 5 and y % 8 > 2)) and 1 or 0
      end
      grid[y] = row
    end
    local wx, wy = {}, {}
    for k = 0, 29 do
      local x0, y0 = k * 17 % 40, k * 23 % 40
      while grid[y0][x0] ~= 0 do x0 = (x0 + 1) % 40 end
      wx[k] = x0
      wy[k] = y0
    end
    local px, py, seen, checks = 1, 1, 0, 0
    for f = 0, n - 1 do
      local nx = (px + (f // 7 % 3) - 1 + 40) % 40
      local ny = (py + (f // 11 % 3) - 1 + 40) % 40
      if grid[ny][nx] == 0 then
        px, py = nx, ny
      end
      for i = 0, 29 do
        if abs(wx[i] - px) + abs(wy[i] - py) < 24 then
          checks = checks + 1
          if clear_line(grid, wx[i], wy[i], px, py) then seen = seen + i + 1 end
        end
      end
    end
    return (seen & 16777215) + checks * 3 + px * 40 + py
  end

  function more.buffs(n)
    local names = {'poison', 'haste', 'shield', 'burn', 'regen', 'slow'}
    local fs = {}
    for k = 0, 39 do fs[k + 1] = {hp = 100, speed = 10, shielded = false, effects = {poison = k}, downs = 0} end
    local seed = 9
    for t = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local r = seed // 64
      fs[r % 40 + 1].effects[names[r % 6 + 1]] = 3 + r % 20
      for _, f in ipairs(fs) do
        local fx = f.effects
        local dmg, speed, shielded = 0, 10, false
        for name, left in pairs(fx) do
          if left > 0 then
            if name == 'poison' then dmg = dmg + 2
            elseif name == 'burn' then dmg = dmg + 3
            elseif name == 'regen' then dmg = dmg - 1
            elseif name == 'haste' then speed = speed + 5
            elseif name == 'slow' then speed = speed - 4
            elseif name == 'shield' then shielded = true
            end
            fx[name] = left - 1
          end
        end
        if shielded and dmg > 0 then dmg = dmg // 2 end
        local hp = f.hp - dmg
        if hp > 100 then hp = 100 end
        if hp <= 0 then
          hp = 100
          f.downs = f.downs + 1
        end
        f.hp, f.speed, f.shielded = hp, speed, shielded
      end
    end
    local sum = 0
    for _, f in ipairs(fs) do sum = (sum + f.hp * 3 + f.speed + f.downs * 101 + (f.shielded and 7 or 0)) & 16777215 end
    return sum
  end

end
do
  function more.broad(n)
    local ms = {}
    local seed = 5
    for k = 0, 299 do
      seed = (seed * 1103 + 12345) % 65536
      ms[#ms + 1] = {x = seed % 512, y = seed // 128 % 512, dx = seed % 7 - 3, dy = seed // 7 % 7 - 3, near = 0}
    end
    local pairs_found = 0
    for step = 0, n - 1 do
      local cells = {[-1] = step}
      for _, m in ipairs(ms) do
        m.x = m.x + m.dx
        m.y = m.y + m.dy
        if m.x < 0 or m.x >= 512 then
          m.dx = -m.dx
          m.x = m.x + 2 * m.dx
        end
        if m.y < 0 or m.y >= 512 then
          m.dy = -m.dy
          m.y = m.y + 2 * m.dy
        end
        local key = (m.y // 16 + 1) * 64 + m.x // 16 + 1
        local cell = cells[key]
        if cell == nil then cells[key] = {m} else cell[#cell + 1] = m end
      end
      for _, m in ipairs(ms) do
        local row = (m.y // 16) * 64 + m.x // 16
        for oy = 0, 2 do
          for ox = 0, 2 do
            local cell = cells[row + oy * 64 + ox]
            if cell ~= nil then
              for _, o in ipairs(cell) do
                if o ~= m then
                  local ddx = o.x - m.x
                  local ddy = o.y - m.y
                  if ddx < 8 and ddx > -8 and ddy < 8 and ddy > -8 then
                    pairs_found = pairs_found + 1
                    m.near = m.near + 1
                  end
                end
              end
            end
          end
        end
      end
    end
    local sum = pairs_found
    for _, m in ipairs(ms) do sum = (sum + m.x * 3 + m.y + m.near) & 16777215 end
    return sum
  end

  local grouped
  grouped = function(v)
    if v < 0 then return '-' .. grouped(-v) end
    if v < 1000 then return '' .. v end
    local rest = v % 1000
    return grouped(v // 1000) .. ',' .. (rest < 10 and '00' or (rest < 100 and '0' or '')) .. rest
  end
  local function percent(num, den)
    local tenths = num * 1000 // den
    return '' .. tenths // 10 .. '.' .. tenths % 10 .. '%'
  end
  local function render(t, args, names)
    local out = t[1]
    local i = 2
    while i <= #t do
      local spec = t[i]
      local a = args[spec // 4 + 1]
      local kind = spec % 4
      if kind == 0 then out = out .. names[a % 8]
      elseif kind == 1 then out = out .. grouped(a)
      elseif kind == 2 then out = out .. percent(a % 997, args[spec // 4 + 2] % 997 + 997)
      else out = out .. a % 20 .. (a % 20 == 1 and ' coin' or ' coins') end
      out = out .. t[i + 1]
      i = i + 2
    end
    return out
  end
  function more.format(n)
    local templates = {{'', 0, ' found ', 7, ' in ', 8, '.'},
                       {'Gold: ', 1, '   Damage dealt: ', 5, '   Accuracy: ', 10, ''},
                       {'', 0, ' hits ', 4, ' for ', 9, ' (', 10, ' of its health).'},
                       {'Score ', 1, ' - best ', 5, ' - ', 11, ' today'},
                       {'Level ', 13, ': ', 8, ' of ', 12, ' cleared'}}
    local names = {[0] = 'Wren', [1] = 'the ogre', [2] = 'Mira', [3] = 'a bat', [4] = 'the cellar', [5] = 'old Tom',
                   [6] = 'the gate', [7] = 'the well'}
    local seen = {[''] = n}
    local args = {0, 0, 0, 0}
    local seed = 11
    local total = 0
    for r = 0, n - 1 do
      for i = 0, 3 do
        seed = (seed * 1103 + 12345) % 65536
        args[i + 1] = i == 1 and seed * 97 + r or seed // (i + 1) - 9000
      end
      local msg = render(templates[r % 5 + 1], args, names)
      seen[msg] = (seen[msg] or 0) + 1
      total = total + 1
    end
    local sum, size = total, 0
    for _, c in pairs(seen) do
      sum = (sum + c * c) & 16777215
      size = size + 1
    end
    return sum + size
  end

  local function ease_linear(u) return u end
  local function ease_in(u) return u * u end
  local function ease_out(u) return u * (2.0 - u) end
  local function ease_smooth(u) return u * u * (3.0 - 2.0 * u) end
  local function done_nothing(tw, started) return 0 end
  local function done_back(tw, started)
    started[#started + 1] = {from = tw.to, to = tw.from, t = 0, length = tw.length, ease = tw.ease, done = done_nothing, slot = tw.slot}
    return 1
  end
  local function done_count(tw, started) return 2 + tw.slot % 3 end
  function more.tweens(n)
    local eases = {ease_linear, ease_in, ease_out, ease_smooth}
    local dones = {done_nothing, done_back, done_count}
    local values = {}
    for i = 1, 16 do values[i] = 0.0 end
    local live = {}
    local seed, score, high = 3, 0, 0
    for frame = 0, n - 1 do
      if frame % 2 == 0 then
        seed = (seed * 1103 + 12345) % 65536
        live[#live + 1] = {from = 0.5 * (seed % 100), to = 0.5 * (seed // 100 % 300), t = 0, length = 10 + seed % 50,
                           ease = eases[seed % 4 + 1], done = dones[seed // 4 % 3 + 1], slot = seed % 16}
      end
      local next_live = {}
      for _, tw in ipairs(live) do
        tw.t = tw.t + 1
        local e = tw.ease
        local u = e(1.0 * tw.t / tw.length)
        local v = tw.from + (tw.to - tw.from) * u
        values[tw.slot + 1] = v
        if v > 100.0 then high = high + 1 end
        if tw.t >= tw.length then
          local d = tw.done
          score = score + d(tw, next_live)
        else
          next_live[#next_live + 1] = tw
        end
      end
      live = next_live
    end
    local sum = (score * 7 + high) & 16777215
    for _, v in ipairs(values) do if v > 50.0 then sum = sum + 1 end end
    return sum * 100 + #live % 100
  end

  local function better(a, b)
    if a.score ~= b.score then return a.score > b.score end
    return a.name < b.name
  end
  local function sort_by(xs, before)
    local gap = #xs // 2
    while gap > 0 do
      for i = gap + 1, #xs do
        local x = xs[i]
        local j = i
        while j > gap and before(x, xs[j - gap]) do
          xs[j] = xs[j - gap]
          j = j - gap
        end
        xs[j] = x
      end
      gap = gap // 2
    end
  end
  function more.leaders(n)
    local syll = {'ka', 'ri', 'mo', 'te', 'lu', 'sa', 'no', 'vi'}
    local ps = {}
    for k = 0, 199 do
      ps[#ps + 1] = {name = syll[k % 8 + 1] .. syll[k // 8 % 8 + 1] .. syll[k // 64 % 8 + 1], score = k * 37 % 500, rank = 0, games = 0}
    end
    local seed, moves, changes, last = 7, 0, 0, ''
    for r = 0, n - 1 do
      for j = 0, 19 do
        seed = (seed * 1103 + 12345) % 65536
        local p = ps[seed % 200 + 1]
        p.score = p.score + seed // 256 % 50 - 20
        p.games = p.games + 1
      end
      sort_by(ps, better)
      for i, p in ipairs(ps) do
        if p.rank ~= i then moves = moves + 1 end
        p.rank = i
      end
      local top = ''
      for i = 1, 10 do top = top .. ps[i].name .. ' ' end
      if top ~= last then
        changes = changes + 1
        last = top
      end
    end
    local sum = moves * 7 + changes * 13
    for _, p in ipairs(ps) do sum = (sum + p.score * p.rank + p.games) & 16777215 end
    return sum
  end

  -- In blocks of their own: the main chunk may hold no more than 200 locals at once.
  do
  local function count_text(seen, text, last)
    seen[text] = (seen[text] or 0) + 1
    if text ~= last then return 1 else return 0 end
  end
  local function seen_sum(seen, changes)
    local sum, size = changes, 0
    for _, c in pairs(seen) do
      sum = (sum + c * c) & 16777215
      size = size + 1
    end
    return sum + size
  end
  do
  local function two_digits(v)
    if v < 10 then return '0' .. v else return '' .. v end
  end
  local function play_time(s)
    local out = '' .. s // 3600
    out = out .. ':'
    out = out .. two_digits(s // 60 % 60)
    out = out .. ':'
    out = out .. two_digits(s % 60)
    return out
  end
  local function counted_noun(c, one, many)
    if c == 1 then return '1 ' .. one else return '' .. c .. ' ' .. many end
  end
  local function slot_label(slot, chapter, place, seconds, done, coins)
    local label = 'Slot ' .. two_digits(slot)
    label = label .. ' - Chapter '
    label = label .. chapter
    label = label .. ': '
    label = label .. place
    label = label .. ' - '
    label = label .. play_time(seconds)
    label = label .. ' - '
    label = label .. done
    label = label .. '% - '
    label = label .. counted_noun(coins, 'coin', 'coins')
    return label
  end
  function more.slots(n)
    local places = {'the Cellar', 'Old Mill', 'the Vault', 'Northern Gate', 'Crypt', 'the Yard', 'Tower Top'}
    local seconds = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
    local seen = {[''] = n}
    local last, changes, seed = '', 0, 5
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local s = seed % 10 + 1
      seconds[s] = seconds[s] + seed % 700 + 1
      local page = ''
      for k = 0, 9 do
        local t = seconds[k + 1]
        page = page .. slot_label(k + 1, 1 + t // 900 % 9, places[(k + t // 1000) % 7 + 1], t, t * 7 // 400 % 101, t % 23)
        page = page .. ' | '
      end
      changes = changes + count_text(seen, page, last)
      last = page
    end
    return seen_sum(seen, changes)
  end
  end
  do
  local function digits(v)
    local d = 1
    while v >= 10 do
      v = v // 10
      d = d + 1
    end
    return d
  end
  local function bubble(words, state, widths)
    local rows = {}
    local row, used = '', 0
    for _, w in ipairs(words) do
      local text, width = w, 0
      local s = state[w]
      if s ~= nil then
        text = s
        if w == '$count' then width = digits(s) else width = widths[s] end
      else
        width = widths[w]
      end
      if used > 0 and used + 1 + width > 30 then
        rows[#rows + 1] = row
        row, used = '', 0
      end
      if used > 0 then
        row = row .. ' '
        used = used + 1
      end
      row = row .. text
      used = used + width
    end
    rows[#rows + 1] = row
    local out = rows[1]
    for i = 2, #rows do out = out .. ' / ' .. rows[i] end
    return out
  end
  function more.bubbles(n)
    local templates = {{'$name', 'found', '$count', 'coins', 'near', '$place', '.'},
                       {'Bring', 'the', '$item', 'to', '$place', 'before', 'the', 'bells', 'ring', 'twice', ',', '$name', '.'},
                       {'The', 'keeper', 'of', '$place', 'says', 'the', '$item', 'was', 'lost', 'long', 'ago', '.'},
                       {'$name', ',', 'you', 'carry', '$count', 'things', 'but', 'the', '$item', 'is', 'not', 'among', 'them', '.'},
                       {'Rest', 'here', 'a', 'while', ',', 'the', 'road', 'to', '$place', 'is', 'long', 'and', 'cold', 'at', 'night', '.'},
                       {'Thanks', 'for', 'the', '$item', ',', 'I', 'owe', 'you', '$count', 'favours', ',', '$name', '!'}}
    local widths = {['!'] = 1, [','] = 1, ['.'] = 1, ['Bring'] = 5, ['I'] = 1, ['Rest'] = 4, ['Thanks'] = 6, ['The'] = 3, ['a'] = 1, ['ago'] = 3, ['among'] = 5, ['and'] = 3, ['at'] = 2, ['before'] = 6, ['bells'] = 5, ['but'] = 3, ['carry'] = 5, ['coins'] = 5, ['cold'] = 4, ['favours'] = 7, ['for'] = 3, ['found'] = 5, ['here'] = 4, ['is'] = 2, ['keeper'] = 6, ['long'] = 4, ['lost'] = 4, ['near'] = 4, ['night'] = 5, ['not'] = 3, ['of'] = 2, ['owe'] = 3, ['ring'] = 4, ['road'] = 4, ['says'] = 4, ['the'] = 3, ['them'] = 4, ['things'] = 6, ['to'] = 2, ['twice'] = 5, ['was'] = 3, ['while'] = 5, ['you'] = 3, ['Wren'] = 4, ['Mira'] = 4, ['old Tom'] = 7, ['the ogre'] = 8, ['rusty key'] = 9, ['silver bell'] = 11, ['map'] = 3, ['lantern'] = 7, ['the Cellar'] = 10, ['Old Mill'] = 8, ['the Vault'] = 9, ['Northern Gate'] = 13}
    local names = {'Wren', 'Mira', 'old Tom', 'the ogre'}
    local items = {'rusty key', 'silver bell', 'map', 'lantern'}
    local places = {'the Cellar', 'Old Mill', 'the Vault', 'Northern Gate'}
    local state = {['$name'] = '', ['$item'] = '', ['$place'] = '', ['$count'] = n}
    local seen = {[''] = n}
    local last, changes, seed = '', 0, 9
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      state['$name'] = names[seed % 4 + 1]
      state['$item'] = items[seed // 4 % 4 + 1]
      state['$place'] = places[seed // 16 % 4 + 1]
      state['$count'] = seed // 64 % 120
      local text = bubble(templates[r % 6 + 1], state, widths)
      changes = changes + count_text(seen, text, last)
      last = text
    end
    return seen_sum(seen, changes)
  end
  end
  end

  function more.stash(n)
    local kinds = {{kind = 'blade', weight = 12, worth = 40, wear = 3},
                   {kind = 'potion', weight = 2, worth = 15, wear = 0},
                   {kind = 'arrow', weight = 1, worth = 2, wear = 1},
                   {kind = 'shield', weight = 20, worth = 55, wear = 2},
                   {kind = 'ring', weight = 1, worth = 90, wear = 0}}
    local fields = {'kind', 'weight', 'worth', 'wear'}
    local pack = {}
    local seed, total = 11, 0
    for r = 0, n - 1 do
      for k = 0, 1 do
        seed = (seed * 1103 + 12345) % 65536
        local proto = kinds[seed // 256 % 5 + 1]
        local item = {durability = 30 + seed % 20, count = 1 + seed // 16 % 4}
        for _, f in ipairs(fields) do item[f] = proto[f] end
        pack[#pack + 1] = item
      end
      local weight, worth, heavy = 0, 0, 0
      for _, it in ipairs(pack) do
        weight = weight + it['weight'] * it['count']
        worth = worth + it['worth'] * it['count']
        if it['kind'] == 'blade' or it['kind'] == 'shield' then heavy = heavy + it['weight'] end
        it['durability'] = it['durability'] - (it['wear'] + 1)
      end
      if weight > 600 or r % 7 == 0 then
        local kept = {}
        for _, it in ipairs(pack) do
          if it['durability'] > 0 and not (weight > 600 and it['kind'] == 'arrow') then kept[#kept + 1] = it end
        end
        pack = kept
      end
      total = (total + weight * 3 + worth + heavy + #pack) & 16777215
    end
    return total
  end
  function more.questlog(n)
    local goals = {'slay', 'gather', 'visit', 'talk', 'craft'}
    local log, by_goal = {}, {}
    local seed, made, finished, score = 5, 0, 0, 0
    for r = 0, n - 1 do
      while #log < 12 do
        seed = (seed * 1103 + 12345) % 65536
        local steps = {}
        local count = 2 + seed % 3
        for s = 0, count - 1 do
          steps[#steps + 1] = {goal = goals[(seed // 8 + s * 3) % 5 + 1], done = 0, need = 1 + (seed // 32 + s) % 4}
        end
        log[#log + 1] = {name = 'q' .. made, step = 0, steps = steps, reward = 10 + seed % 50}
        made = made + 1
      end
      seed = (seed * 1103 + 12345) % 65536
      local kind = goals[seed // 64 % 5 + 1]
      local amount = 1 + seed % 2
      local kept = {}
      for _, q in ipairs(log) do
        local held = q['steps']
        local st = held[q['step'] + 1]
        if st['goal'] == kind then
          st['done'] = st['done'] + amount
          if st['done'] >= st['need'] then q['step'] = q['step'] + 1 end
        end
        if q['step'] >= #held then
          finished = finished + 1
          score = (score + q['reward'] * #held) & 16777215
          local g = held[1]['goal']
          by_goal[g] = (by_goal[g] or 0) + 1
        else
          kept[#kept + 1] = q
        end
      end
      log = kept
    end
    local sum = score + made * 3 + finished * 5
    for i, g in ipairs(goals) do sum = sum + (by_goal[g] or 0) * i end
    for _, q in ipairs(log) do sum = (sum + q['step'] * 7 + #q['steps']) & 16777215 end
    return sum
  end
end

do
  local goods = {}
  goods.__index = goods
  local function goods_by_load(g) return (g.weight * g.count) * 32 + g.id end
  local function goods_by_worth(g) return (g.worth * g.count + g.weight) * 32 + g.id end
  local function sort_by_key(xs, key)
    local keys = {}
    for _, x in ipairs(xs) do keys[#keys + 1] = key(x) end
    local i = 2
    while i <= #xs do
      local x, k = xs[i], keys[i]
      local j = i - 1
      while j >= 1 and keys[j] > k do
        xs[j + 1] = xs[j]
        keys[j + 1] = keys[j]
        j = j - 1
      end
      xs[j + 1] = x
      keys[j + 1] = k
      i = i + 1
    end
    return xs
  end
  local function size_of(d)
    local c = 0
    for _ in pairs(d) do c = c + 1 end
    return c
  end
  function more.satchel(n)
    local names = {'sword', 'shield', 'potion', 'arrow', 'ring', 'herb', 'bone', 'ore',
                   'gem', 'map', 'rope', 'torch', 'bread', 'key', 'scroll', 'lamp'}
    local weights = {12, 20, 2, 1, 1, 1, 3, 6, 1, 1, 4, 2, 2, 1, 1, 5}
    local bag = {gold = 0}
    local seed = 7
    local changes = 0
    local last = ''
    for r = 0, n - 1 do
      for k = 0, 2 do
        seed = (seed * 1103 + 12345) % 65536
        local i = seed // 16 % 16
        local name = names[i + 1]
        local g = bag[name]
        if g ~= nil then g.count = g.count + 1 + seed % 3
        else bag[name] = setmetatable({name = name, id = i, weight = weights[i + 1], worth = 5 + i * 3,
                                       count = 1 + seed % 3}, goods) end
      end
      seed = (seed * 1103 + 12345) % 65536
      local g = bag[names[seed // 8 % 16 + 1]]
      if g ~= nil and g.count > 0 then
        g.count = g.count - 1
        bag.gold = bag.gold + g.worth
      end
      if r % 4 == 3 and size_of(bag) > 3 then
        local all = {}
        for key, v in pairs(bag) do if key ~= 'gold' then all[#all + 1] = v end end
        sort_by_key(all, r % 8 == 3 and goods_by_load or goods_by_worth)
        local m = #all
        local top = all[m].name .. '/' .. all[m - 1].name .. '/' .. all[m - 2].name
        if top ~= last then changes = changes + 1 end
        last = top
        local heavy = all[m]
        if r % 8 == 3 and heavy.count > 8 then heavy.count = heavy.count // 2 end
      end
      if r % 50 == 49 then
        local kept = {gold = bag.gold}
        for key, v in pairs(bag) do if key ~= 'gold' and v.count > 0 then kept[key] = v end end
        bag = kept
      end
    end
    local sum = changes * 7 + bag.gold % 100000 + size_of(bag)
    for key, v in pairs(bag) do if key ~= 'gold' then sum = (sum + v.count * (v.id + 1)) & 16777215 end end
    return sum
  end

end
do
  function more.terrain(n)
    local size = 32
    local grid = {}
    local seed = 17
    for y = 0, size - 1 do
      local row = {}
      for x = 0, size - 1 do
        seed = (seed * 1103 + 12345) % 65536
        row[#row + 1] = (seed % 9 == 0 and x > 0 and y > 0) and 0 or 1 + seed // 64 % 4
      end
      grid[#grid + 1] = row
    end
    local steps = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}
    local total = 0
    for s = 0, n - 1 do
      local cost = {}
      for y = 1, size do
        local row = {}
        for x = 1, size do row[#row + 1] = 1000000 end
        cost[#cost + 1] = row
      end
      local sx, sy = s % 7, s // 7 % 5
      cost[sy + 1][sx + 1] = 0
      local queue = {{sx, sy}}
      local head = 1
      while head <= #queue do
        local cell = queue[head]
        head = head + 1
        local cx, cy = cell[1], cell[2]
        local here = cost[cy + 1][cx + 1]
        for _, d in ipairs(steps) do
          local nx, ny = cx + d[1], cy + d[2]
          if nx >= 0 and ny >= 0 and nx < size and ny < size then
            local step = grid[ny + 1][nx + 1]
            if step > 0 and here + step < cost[ny + 1][nx + 1] then
              cost[ny + 1][nx + 1] = here + step
              queue[#queue + 1] = {nx, ny}
            end
          end
        end
      end
      local gx, gy = size - 1 - s % 5, size - 1 - s // 5 % 7
      local length = 0
      if cost[gy + 1][gx + 1] < 1000000 then
        while cost[gy + 1][gx + 1] > 0 and length < 200 do
          local bx, by = gx, gy
          for _, d in ipairs(steps) do
            local nx, ny = gx + d[1], gy + d[2]
            if nx >= 0 and ny >= 0 and nx < size and ny < size and cost[ny + 1][nx + 1] < cost[by + 1][bx + 1] then
              bx, by = nx, ny
            end
          end
          gx, gy = bx, by
          length = length + 1
        end
      end
      total = (total + cost[size][size] * 3 + length * 5 + #queue) & 16777215
    end
    return total
  end

end
do
  local function sqrt_of(a)
    if a <= 0.0 then return 0.0 end
    local x = a > 1.0 and a or 1.0
    for k = 1, 6 do x = 0.5 * (x + a / x) end
    return x
  end
  local function sine(x)
    while x > 3.14159265 do x = x - 6.2831853 end
    while x < -3.14159265 do x = x + 6.2831853 end
    local x2 = x * x
    return x * (1.0 - x2 / 6.0 * (1.0 - x2 / 20.0 * (1.0 - x2 / 42.0 * (1.0 - x2 / 72.0))))
  end
  local comet = {}
  comet.__index = comet
  function comet:step(dt, cx, cy)
    local dx = cx - self.x
    local dy = cy - self.y
    local d = sqrt_of(dx * dx + dy * dy) + 0.1
    local pull = 40.0 / (d * d)
    self.vx = self.vx + dx / d * pull * dt
    self.vy = self.vy + dy / d * pull * dt
    self.phase = self.phase + 0.3
    self.x = self.x + (self.vx + sine(self.phase) * 0.5) * dt
    self.y = self.y + self.vy * dt
    self.life = self.life - 1
    return d
  end
  function more.comets(n)
    local live = {}
    local seed = 3
    local near, gone = 0, 0
    for t = 0, n - 1 do
      for k = 0, 3 do
        seed = (seed * 1103 + 12345) % 65536
        live[#live + 1] = setmetatable({x = seed % 200 * 0.5, y = seed // 200 % 100 * 1.0,
                                        vx = seed % 7 * 0.25 - 0.75, vy = 0.0, phase = seed % 13 * 0.5,
                                        life = 40 + seed % 80}, comet)
      end
      local nxt = {}
      for _, c in ipairs(live) do
        local d = c:step(0.05, 50.0, 50.0)
        if d < 5.0 then near = near + 1 end
        if c.life > 0 and d < 150.0 then nxt[#nxt + 1] = c else gone = gone + 1 end
      end
      live = nxt
    end
    local east = 0
    for _, c in ipairs(live) do if c.x > 50.0 then east = east + 1 end end
    return (near * 31 + gone * 7 + east + #live) & 16777215
  end

end
do
  local function new_quest(need, reward)
    return {stage = 0, progress = 0, need = need, reward = reward,
            flags = {met = false, warned = false, paid = 0}}
  end
  local function on_kill(q, amount)
    q.progress = q.progress + amount
    if q.progress >= q.need then
      q.progress = 0
      q.stage = q.stage + 1
      return true
    end
    return false
  end
  local function on_talk(q, amount)
    local flags = q.flags
    if not flags.met then
      flags.met = true
      q.stage = q.stage + 1
      return true
    end
    flags.warned = amount > 1
    return false
  end
  local function on_pay(q, amount)
    local flags = q.flags
    flags.paid = flags.paid + amount
    if flags.paid >= q.reward // 4 then
      q.stage = q.stage + 1
      flags.paid = 0
      return true
    end
    return false
  end
  function more.campaign(n)
    local names = {'rats', 'well', 'smith', 'ghost', 'bridge', 'crown', 'herbs', 'wolf', 'tower', 'ferry'}
    local handlers = {kill = on_kill, talk = on_talk, pay = on_pay}
    local kinds = {'kill', 'talk', 'pay', 'kill'}
    local quests = {rats = new_quest(3, n % 7 + 20)}
    for k = 1, 9 do quests[names[k + 1]] = new_quest(2 + k % 4, 20 + k * 5) end
    local finished = {rats = 0}
    local advanced = 0
    local seed = 21
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local name = names[seed // 8 % 10 + 1]
      local kind = kinds[seed // 128 % 4 + 1]
      local q = quests[name]
      if handlers[kind](q, 1 + seed % 3) then advanced = advanced + 1 end
      if q.stage >= 4 then
        finished[name] = (finished[name] or 0) + 1
        quests[name] = new_quest(2 + seed % 4, q.reward + 1)
      end
      if r % 100 == 99 then
        local sum = 0
        for _, v in pairs(quests) do sum = sum + v.stage * 3 + v.progress end
        advanced = (advanced + sum) & 16777215
      end
    end
    local total = advanced
    for _, v in pairs(finished) do total = (total + v * v) & 16777215 end
    for _, v in pairs(quests) do total = (total + v.reward) & 16777215 end
    return total
  end

end
do
  function more.saves(n)
    local places = {'Harbour', 'Old Mill', 'Crypt', 'Mire', 'Keep'}
    local kit = {'rope', 'lamp', 'key', 'herb', 'map', 'bell'}
    local flag_names = {'bridge', 'gate', 'well', 'crown'}
    local hero = {name = 'Wren', level = 1, hp = 30, gold = 0, place = 'Harbour', pos = {n, 0}, items = {},
                  flags = {bridge = false, gate = false, well = false, crown = false}}
    local seen = {[''] = n}
    local last = ''
    local changes = 0
    local seed = 13
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local pos = hero.pos
      pos[1] = seed % 64
      pos[2] = seed // 64 % 48
      hero.gold = hero.gold + seed % 5
      if seed % 11 == 0 then hero.level = hero.level + 1 end
      hero.hp = 10 + seed // 16 % 90
      local items = hero.items
      if seed % 3 == 0 then items[#items + 1] = kit[seed // 8 % 6 + 1] end
      if #items > 5 then hero.items = {items[#items], items[#items - 1]} end
      if seed % 17 == 0 then hero.place = places[seed // 32 % 5 + 1] end
      if seed % 29 == 0 then
        local f = flag_names[seed // 4 % 4 + 1]
        hero.flags[f] = not hero.flags[f]
      end
      local line = hero.name
      line = line .. ' L'
      line = line .. hero.level
      line = line .. ' hp '
      line = line .. hero.hp
      line = line .. ' gold '
      line = line .. hero.gold % 1000
      line = line .. ' at '
      line = line .. hero.place
      line = line .. (' (' .. pos[1] .. ',' .. pos[2] .. ') [')
      for _, it in ipairs(hero.items) do
        line = line .. it
        line = line .. ';'
      end
      line = line .. ']'
      local flags = hero.flags
      for _, f in ipairs(flag_names) do if flags[f] then line = line .. (' +' .. f) end end
      seen[line] = (seen[line] or 0) + 1
      if line ~= last then changes = changes + 1 end
      last = line
    end
    local sum = changes
    local size = 0
    for _, v in pairs(seen) do
      sum = (sum + v * v) & 16777215
      size = size + 1
    end
    return sum + size
  end

end
do
  function more.wards(n)
    local kills, misses, burns, total = 0, 0, 0, 0
    for w = 0, n - 1 do
      local alive = {[1000] = w}
      local hp = {[1000] = 20 + w % 5}
      for k = 1, 39 do
        alive[1000 + k * 3] = true
        hp[1000 + k * 3] = 10 + k % 13
      end
      alive[1000] = true
      local burning = {[''] = w < 0}
      local seed = w * 7 + 1
      for b = 0, 99 do
        seed = (seed * 1103 + 12345) % 65536
        local id = 1000 + seed // 4 % 130
        if alive[id] ~= nil and alive[id] then
          hp[id] = hp[id] - (1 + seed % 6)
          if hp[id] <= 0 then
            alive[id] = false
            kills = kills + 1
          elseif seed % 5 == 0 then
            burning['e' .. id] = true
          end
        else
          misses = misses + 1
        end
      end
      local left = {[1000] = 0}
      for id, a in pairs(alive) do
        if a then
          left[id] = hp[id]
          if burning['e' .. id] ~= nil then burns = burns + 1 end
        end
      end
      local sum, size = 0, 0
      for _, v in pairs(left) do
        sum = sum + v
        size = size + 1
      end
      total = (total + sum + size) & 16777215
    end
    return (total * 31 + kills * 7 + misses * 3 + burns) & 16777215
  end

end
do
  local vstack = {}
  vstack.__index = vstack
  function vstack:push(v)
    self.items[self.top + 1] = v
    self.top = self.top + 1
  end
  function vstack:pop()
    self.top = self.top - 1
    return self.items[self.top + 1]
  end
  function more.calc(n)
    local ops = {add = function(a, b) return (a + b) & 65535 end,
                 sub = function(a, b) return (a - b) & 65535 end,
                 mul = function(a, b) return (a & 255) * b & 65535 end,
                 max = function(a, b) if a > b then return a else return b end end,
                 mix = function(a, b) return (a ~ b) & 65535 end}
    local names = {'add', 'sub', 'mul', 'max', 'mix'}
    local formulas = {}
    local seed = 19
    for f = 0, 199 do
      local tokens = {}
      local depth = 0
      local t = 0
      while t < 24 or depth > 1 do
        seed = (seed * 1103 + 12345) % 65536
        if depth >= 2 and (seed % 3 == 0 or t >= 24) then
          tokens[#tokens + 1] = names[seed // 8 % 5 + 1]
          depth = depth - 1
        else
          tokens[#tokens + 1] = seed // 16 % 100
          depth = depth + 1
        end
        t = t + 1
      end
      formulas[#formulas + 1] = tokens
    end
    local s = setmetatable({items = {n}, top = 0}, vstack)
    local sum = 0
    for r = 0, n - 1 do
      s.top = 0
      for _, tok in ipairs(formulas[r % 200 + 1]) do
        local op = ops[tok]
        if op ~= nil then
          local b = s:pop()
          local a = s:pop()
          s:push(op(a, b))
        else
          s:push(tok + r % 7)
        end
      end
      sum = (sum + s:pop()) & 16777215
    end
    return sum
  end

end
do
  local bt_sequence, bt_selector, bt_check, bt_act, bt_mob = {}, {}, {}, {}, {}
  bt_sequence.__index, bt_selector.__index, bt_check.__index, bt_act.__index = bt_sequence, bt_selector, bt_check, bt_act
  function bt_sequence:tick(m)
    for _, k in ipairs(self.kids) do if not k:tick(m) then return false end end
    return true
  end
  function bt_selector:tick(m)
    for _, k in ipairs(self.kids) do if k:tick(m) then return true end end
    return false
  end
  function bt_check:tick(m)
    local f = self.test
    return f(m, self.arg)
  end
  function bt_act:tick(m)
    local f = self.fn
    f(m)
    m.acts = m.acts + 1
    return true
  end
  local function seq(kids) return setmetatable({kids = kids}, bt_sequence) end
  local function sel(kids) return setmetatable({kids = kids}, bt_selector) end
  local function chk(test, arg) return setmetatable({test = test, arg = arg}, bt_check) end
  local function act(fn) return setmetatable({fn = fn}, bt_act) end
  local function bt_low(m, v) return m.hp < v end
  local function bt_near(m, v) local d = m.target - m.x return d < v and d > -v end
  local function bt_armed(m, v) return m.ammo > v end
  local function bt_flee(m)
    m.x = m.x + (m.x < m.target and -2 or 2)
    m.hp = m.hp + 1
    m.fled = m.fled + 1
  end
  local function bt_shoot(m) m.ammo = m.ammo - 1 end
  local function bt_strike(m) m.hp = m.hp - 1 end
  local function bt_walk(m) m.x = m.x + (m.x < m.target and 1 or -1) end
  local function bt_reload(m) m.ammo = m.ammo + 2 end
  function more.behave(n)
    local tree = sel({
      seq({chk(bt_low, 15), act(bt_flee)}),
      seq({chk(bt_near, 3), sel({seq({chk(bt_armed, 0), act(bt_shoot)}), act(bt_strike)})}),
      seq({chk(bt_near, 12), act(bt_walk)}),
      act(bt_reload)})
    local mobs = {}
    for k = 0, 29 do
      mobs[#mobs + 1] = setmetatable({hp = 20 + k % 30, x = k * 5 % 40, target = k * 7 % 40, ammo = 3,
                                      acts = 0, fled = 0}, bt_mob)
    end
    local seed = 23
    for r = 0, n - 1 do
      for _, m in ipairs(mobs) do
        tree:tick(m)
        if m.ammo > 9 then m.ammo = 9 end
        if m.hp < 0 then m.hp = 40 end
      end
      seed = (seed * 1103 + 12345) % 65536
      mobs[seed % 30 + 1].target = seed // 32 % 40
    end
    local sum = 0
    for _, m in ipairs(mobs) do sum = (sum + m.acts * 3 + m.fled * 5 + m.hp + m.x * 7 + m.ammo) & 16777215 end
    return sum
  end
end

  do
  local function on_damage(target, amount, kind)
    amount = amount or 1
    kind = kind or 1
    return target * 3 + amount * kind
  end
  local function on_heal(target, amount)
    amount = amount or 4
    return target + amount * 2
  end
  local function on_step(target) return target + 1 end
  local function on_sound(target, volume, pitch)
    volume = volume or 5
    pitch = pitch or 2
    return target ~ (volume * pitch)
  end
  local function on_note(target, amount, kind)
    amount = amount or 0
    kind = kind or 0
    return (target + amount + kind) & 255
  end
  local function on_score(target, amount, bonus)
    amount = amount or 0
    bonus = bonus or 3
    return amount + bonus
  end
  function more.relay(n)
    local bus = {damage = {on_damage, on_note, on_score}, heal = {on_heal, on_note},
                 step = {on_step, on_sound}, sound = {on_sound}, score = {on_score, on_note, on_damage}}
    local kinds = {'damage', 'heal', 'step', 'sound', 'score'}
    local total, seed = 0, 11
    for i = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local target = seed // 256 % 32
      local carried = seed // 8 % 3
      for _, h in ipairs(bus[kinds[seed % 5 + 1]]) do
        if carried == 0 then
          total = total + h(target)
        elseif carried == 1 then
          total = total + h(target, i & 15)
        else
          total = total + h(target, i & 15, seed & 3)
        end
      end
      total = total & 1048575
    end
    return total
  end
  end

  do
  local function build_scene(depth, seed)
    local node = {kids = {}, weight = seed % 13, tag = seed % 4}
    if depth > 0 then
      for k = 0, seed % 3 do
        node.kids[#node.kids + 1] = build_scene(depth - 1, (seed * 31 + k * 7 + depth) % 1009)
      end
    end
    return node
  end
  local function walk_scene(node, visit, depth)
    local s = visit(node, depth)
    for _, kid in ipairs(node.kids) do s = s + walk_scene(kid, visit, depth + 1) end
    return s & 1048575
  end
  local function weigh_node(node, depth) return node.weight * depth end
  local function tagged_node(node, depth) if node.tag == 2 then return 1 else return 0 end end
  local function leaf_depth(node, depth) if #node.kids == 0 then return depth else return 0 end end
  function more.walk(n)
    local root = build_scene(7, 5)
    local visitors = {weigh_node, tagged_node, leaf_depth}
    local total = 0
    for r = 0, n - 1 do
      total = (total * 3 + walk_scene(root, visitors[r % 3 + 1], 0)) & 1048575
    end
    return total
  end
  end

  do
  local function max_by(xs, key)
    local best, best_key = nil, 0
    for _, x in ipairs(xs) do
      local k = key(x)
      if best == nil or k > best_key then
        best = x
        best_key = k
      end
    end
    return best
  end
  local function count_if(xs, test)
    local c = 0
    for _, x in ipairs(xs) do if test(x) then c = c + 1 end end
    return c
  end
  local function sum_by(xs, key)
    local s = 0
    for _, x in ipairs(xs) do s = s + key(x) end
    return s
  end
  local function first_where(xs, test, from)
    for i = from + 1, #xs do
      if test(xs[i]) then return i - 1 end
    end
    return -1
  end
  local function unit_hp(u) return u.hp end
  local function unit_nearness(u) return 0 - (u.x * u.x + u.y * u.y) end
  local function unit_is_foe(u) return u.team == 1 end
  local function unit_is_hurt(u) return u.hp < 40 end
  function more.select(n)
    local units = {}
    for k = 0, 59 do
      units[#units + 1] = {hp = 100, x = k % 11 - 5, y = k % 7 - 3, team = k % 3 == 0 and 1 or 0}
    end
    local seed, total = 5, 0
    for r = 0, n - 1 do
      for j = 0, 3 do
        seed = (seed * 1103 + 12345) % 65536
        local u = units[seed % 60 + 1]
        u.hp = (u.hp + seed // 64 % 61 - 30) % 150
        u.x = (u.x + seed // 4096 % 3 - 1) % 20
      end
      local strongest = max_by(units, unit_hp)
      local nearest = max_by(units, unit_nearness)
      total = (total + strongest.hp + nearest.x * 3 + count_if(units, unit_is_foe) +
               count_if(units, unit_is_hurt) * 5 + sum_by(units, unit_hp) +
               first_where(units, unit_is_hurt, r % 60) * 7) & 1048575
    end
    return total
  end
  end

  do
  local function queens_place(row, size, cols, up, down, placed)
    if row == size then
      local s = 0
      for _, c in ipairs(placed) do s = (s * 3 + c) & 255 end
      return 1 + s
    end
    local found = 0
    for col = 0, size - 1 do
      local d = row - col + size - 1
      if not cols[col + 1] and not up[row + col + 1] and not down[d + 1] then
        cols[col + 1] = true
        up[row + col + 1] = true
        down[d + 1] = true
        placed[row + 1] = col
        found = found + queens_place(row + 1, size, cols, up, down, placed)
        cols[col + 1] = false
        up[row + col + 1] = false
        down[d + 1] = false
      end
    end
    return found
  end
  function more.queens(n)
    local total = 0
    for r = 0, n - 1 do
      local size = 5 + r % 4
      local cols, up, down, placed = {}, {}, {}, {}
      for i = 1, size do
        cols[i] = false
        placed[i] = 0
      end
      for i = 1, size * 2 - 1 do
        up[i] = false
        down[i] = false
      end
      total = (total + queens_place(0, size, cols, up, down, placed)) & 1048575
    end
    return total
  end
  end

  do
  local function qt_make(x, y, half)
    return {x = x, y = y, half = half, items = {}, kids = nil}
  end
  local function qt_insert(node, px, py)
    while node.kids ~= nil do
      local i = (px >= node.x + node.half and 1 or 0) + (py >= node.y + node.half and 2 or 0)
      node = node.kids[i + 1]
    end
    local items = node.items
    items[#items + 1] = px * 1024 + py
    if #items > 8 and node.half > 1 then
      local h = node.half // 2
      node.kids = {qt_make(node.x, node.y, h), qt_make(node.x + node.half, node.y, h),
                   qt_make(node.x, node.y + node.half, h), qt_make(node.x + node.half, node.y + node.half, h)}
      node.items = nil
      for _, p in ipairs(items) do qt_insert(node, p // 1024, p % 1024) end
    end
  end
  local function qt_count(node, x0, y0, x1, y1)
    local size = node.half * 2
    if node.x >= x1 or node.y >= y1 or node.x + size <= x0 or node.y + size <= y0 then return 0 end
    local c = 0
    if node.kids == nil then
      for _, p in ipairs(node.items) do
        local px = p // 1024
        local py = p % 1024
        if px >= x0 and px < x1 and py >= y0 and py < y1 then c = c + 1 end
      end
    else
      for _, k in ipairs(node.kids) do c = c + qt_count(k, x0, y0, x1, y1) end
    end
    return c
  end
  function more.quadtree(n)
    local seed, total = 7, 0
    for r = 0, n - 1 do
      local root = qt_make(0, 0, 512)
      for i = 0, 299 do
        seed = (seed * 1103 + 12345) % 65536
        local px = seed % 1024
        seed = (seed * 1103 + 12345) % 65536
        qt_insert(root, px, (seed % 1024 + px // 2) % 1024)
      end
      for q = 0, 59 do
        seed = (seed * 1103 + 12345) % 65536
        local x0 = seed % 900
        local y0 = seed // 64 % 900
        total = (total * 3 + qt_count(root, x0, y0, x0 + 40 + q * 2, y0 + 100 - q)) & 1048575
      end
    end
    return total
  end
  end

  do
  local function cutscene_run(script, vars, actors)
    local pc, steps, said = 0, 0, 0
    while pc < #script do
      local cmd = script[pc + 1]
      local op = cmd[1]
      pc = pc + 1
      steps = steps + 1
      if op == 'say' then
        local who = actors[cmd[2]]
        who['lines'] = who['lines'] + 1
        said = (said * 5 + cmd[3] + vars['mood']) & 65535
      elseif op == 'set' then
        vars[cmd[2]] = cmd[3]
      elseif op == 'add' then
        vars[cmd[2]] = vars[cmd[2]] + cmd[3]
      elseif op == 'move' then
        local a = actors[cmd[2]]
        a['x'] = a['x'] + cmd[3]
      elseif op == 'wait' then
        vars['clock'] = vars['clock'] + cmd[2]
      elseif op == 'jump_below' then
        if vars[cmd[2]] < cmd[3] then pc = cmd[4] end
      elseif op == 'jump_above' then
        if vars[cmd[2]] > cmd[3] then pc = cmd[4] end
      elseif op == 'jump_near' then
        if math.abs(actors[cmd[2]]['x'] - actors[cmd[3]]['x']) < cmd[4] then pc = cmd[5] end
      end
    end
    return (said + steps * 7 + vars['clock']) & 1048575
  end
  function more.cutscene(n)
    local script = {{'set', 'round', 0}, {'set', 'mood', 1},
                    {'say', 'mira', 10}, {'move', 'mira', 3}, {'say', 'tom', 11},
                    {'wait', 4}, {'add', 'mood', 2}, {'move', 'tom', -2},
                    {'jump_near', 'mira', 'tom', 6, 9}, {'say', 'wren', 12},
                    {'add', 'round', 1}, {'wait', 1}, {'jump_below', 'round', 5, 2},
                    {'say', 'tom', 13}, {'move', 'wren', 1}, {'add', 'mood', -1},
                    {'jump_above', 'mood', 4, 14}, {'say', 'mira', 14}}
    local total = 0
    for r = 0, n - 1 do
      local vars = {clock = r % 7, mood = 0}
      local actors = {mira = {x = r % 11, lines = 0}, tom = {x = 20 + r % 5, lines = 0},
                      wren = {x = 5 + r % 3, lines = 0}}
      total = (total + cutscene_run(script, vars, actors) + actors['tom']['lines'] * 3 +
               actors['wren']['x']) & 1048575
    end
    return total
  end
  end

  do
  local function edit_distance(a, b, prev, cur)
    local nb = #b
    for j = 0, nb do prev[j + 1] = j end
    for i = 1, #a do
      cur[1] = i
      local ai = a[i]
      for j = 1, nb do
        local best = prev[j] + (ai == b[j] and 0 or 1)
        local del = prev[j + 1] + 1
        if del < best then best = del end
        local ins = cur[j] + 1
        if ins < best then best = ins end
        cur[j + 1] = best
      end
      prev, cur = cur, prev
    end
    return prev[nb + 1]
  end
  function more.combos(n)
    local moves = {{2, 3, 4, 1}, {4, 3, 2, 1}, {2, 2, 1}, {4, 1, 4, 1, 5},
                   {3, 2, 3, 5}, {1, 1, 1, 1, 1, 1}, {2, 3, 4, 2, 3, 4, 5},
                   {5, 4, 3, 2, 1}, {3, 3, 5}, {1, 2, 3, 4, 5, 1, 2, 3}}
    local buffer, prev, cur = {}, {}, {}
    for i = 1, 16 do buffer[i] = 0 end
    for i = 1, 12 do
      prev[i] = 0
      cur[i] = 0
    end
    local hits = {[-1] = n}
    local seed, total = 5, 0
    for r = 0, n - 1 do
      for i = 1, 15 do buffer[i] = buffer[i + 1] end
      seed = (seed * 1103 + 12345) % 65536
      buffer[16] = 1 + seed // 16 % 5
      local best, best_move = 100, 0
      for m, move in ipairs(moves) do
        local d = edit_distance(buffer, move, prev, cur) - (16 - #move)
        if d < best then
          best = d
          best_move = m - 1
        end
      end
      hits[best_move] = (hits[best_move] or 0) + 1
      total = (total + best * 3) & 1048575
    end
    for k, v in pairs(hits) do total = (total + k * v) & 1048575 end
    return total
  end
  end

  do
  local function scene_build(depth, seed, kinds)
    local kind = kinds[seed % 4 + 1]
    local node = {kind = kind, name = kind .. (seed % 17), hp = seed % 50, children = {}}
    local kids = node.children
    if depth > 0 then
      for k = 0, 2 + seed % 2 do
        kids[#kids + 1] = scene_build(depth - 1, (seed * 31 + k * 11 + depth) % 997, kinds)
      end
    end
    return node
  end
  local function scene_walk(node, path, index, by_kind)
    local here = path .. '/' .. node['name']
    index[here] = node
    local kind = node['kind']
    by_kind[kind] = (by_kind[kind] or 0) + node['hp']
    local count = 1
    for _, kid in ipairs(node['children']) do count = count + scene_walk(kid, here, index, by_kind) end
    return count
  end
  local function size_of(t)
    local c = 0
    for _ in pairs(t) do c = c + 1 end
    return c
  end
  function more.scene(n)
    local kinds = {'room', 'chest', 'door', 'enemy'}
    local root = scene_build(4, 3, kinds)
    local first = {}
    for _, kid in ipairs(root['children']) do first[#first + 1] = kid['name'] end
    local total = 0
    for r = 0, n - 1 do
      local index = {[''] = r}
      local by_kind = {[''] = r}
      local count = scene_walk(root, '', index, by_kind)
      local found = 0
      for _, name in ipairs(first) do
        local node = index['/' .. root['name'] .. '/' .. name]
        if node ~= nil then
          node['hp'] = (node['hp'] + 1) % 50
          found = found + 1
        end
      end
      total = (total + count + found * 7 + by_kind['enemy'] + size_of(index)) & 1048575
    end
    return total
  end
  end

  do
  local function roll(rng, limit)
    rng.state = (rng.state * 1103 + 12345) % 65536
    return rng.state // 16 % limit
  end
  local function add(t, name, weight, table)
    t.total = t.total + weight
    t.names[#t.names + 1] = name
    t.bounds[#t.bounds + 1] = t.total
    t.nested[#t.nested + 1] = table or false
  end
  local function pick(t, rng)
    local x = roll(rng, t.total)
    local lo, hi = 1, #t.bounds
    while lo < hi do
      local mid = (lo + hi) // 2
      if t.bounds[mid] > x then hi = mid else lo = mid + 1 end
    end
    local inner = t.nested[lo]
    if inner then return pick(inner, rng) end
    return t.names[lo]
  end
  local function make_loot_table()
    return {names = {}, bounds = {}, nested = {}, total = 0}
  end
  function more.drops(n)
    local gems = make_loot_table()
    add(gems, 'ruby', 5, nil)
    add(gems, 'emerald', 3, nil)
    add(gems, 'diamond', 1, nil)
    local gear = make_loot_table()
    add(gear, 'sword', 4, nil)
    add(gear, 'shield', 4, nil)
    add(gear, 'helm', 3, nil)
    add(gear, 'bow', 2, nil)
    add(gear, 'gems', 1, gems)
    local common = make_loot_table()
    add(common, 'coin', 40, nil)
    add(common, 'arrow', 20, nil)
    add(common, 'herb', 15, nil)
    add(common, 'bone', 10, nil)
    add(common, 'bread', 8, nil)
    add(common, 'gear', 6, gear)
    add(common, 'gems', 2, gems)
    add(common, 'key', 1, nil)
    local tables = {common, common, gear, common}
    local rng = {state = 17}
    local counts = {[''] = n}
    for r = 0, n - 1 do
      local got = pick(tables[r % 4 + 1], rng)
      counts[got] = (counts[got] or 0) + 1
    end
    local sum = 0
    for _, c in pairs(counts) do sum = (sum + c * 3 + 1) & 1048575 end
    return sum + counts['coin'] + counts['diamond'] * 100
  end
  end

  do
  local function mat_mul(a, b)
    local rows = {}
    for i = 1, #a do
      local ai = a[i]
      rows[#rows + 1] = {ai[1] * b[1][1] + ai[2] * b[2][1] + ai[3] * b[3][1],
                         ai[1] * b[1][2] + ai[2] * b[2][2] + ai[3] * b[3][2],
                         ai[1] * b[1][3] + ai[2] * b[2][3] + ai[3] * b[3][3]}
    end
    return rows
  end
  local function mat_local(c, s, tx, ty)
    return {{c, 0.0 - s, tx}, {s, c, ty}, {0.0, 0.0, 1.0}}
  end
  function more.xform(n)
    local cosines = {1.0, 0.9238795, 0.7071068, 0.3826834, 0.0, -0.3826834, -0.7071068, -0.9238795,
                     -1.0, -0.9238795, -0.7071068, -0.3826834, 0.0, 0.3826834, 0.7071068, 0.9238795}
    local points = {{1.0, 0.0}, {0.0, 2.0}, {-3.0, 1.5}, {2.5, -2.5}, {4.0, 4.0}, {-1.0, -6.0}}
    local seen = 0
    for r = 0, n - 1 do
      local parent = mat_local(1.0, 0.0, 160.0 + r % 50, 100.0)
      for k = 0, 23 do
        local a = (r + k * 3) % 16
        local loc = mat_local(cosines[a + 1], cosines[(a + 12) % 16 + 1], 10.0 + k % 5 * 4.5, (k % 3) * 7.25 - 8.0)
        local world = mat_mul(parent, loc)
        for _, p in ipairs(points) do
          local x = world[1][1] * p[1] + world[1][2] * p[2] + world[1][3]
          local y = world[2][1] * p[1] + world[2][2] * p[2] + world[2][3]
          if x >= 0.0 and x < 320.0 and y >= 0.0 and y < 200.0 then seen = seen + 1 end
        end
        if k % 4 == 3 then parent = world end
      end
      seen = seen & 1048575
    end
    return seen
  end
  end

  do
  local function anim_clip(frames, seconds, loop, nxt)
    return {frames = frames, seconds = seconds, loop = loop, next = nxt}
  end
  function more.anim(n)
    local clips = {idle = anim_clip({0, 1, 2, 1}, 0.25, true, 'idle'),
                   walk = anim_clip({3, 4, 5, 6, 7, 8}, 0.1, true, 'walk'),
                   attack = anim_clip({9, 10, 11, 12}, 0.07, false, 'idle'),
                   hurt = anim_clip({13, 14}, 0.15, false, 'walk'),
                   cast = anim_clip({15, 16, 17, 18, 19}, 0.12, false, 'attack')}
    local names = {'idle', 'walk', 'attack', 'hurt', 'cast'}
    local sprites = {}
    for k = 0, 299 do
      sprites[#sprites + 1] = {clip = names[k % 5 + 1], frame = 0, timer = 0.0, speed = 0.75 + (k % 4) * 0.25, shown = 0}
    end
    local dt = 1.0 / 60.0
    local finished = 0
    local seed = 7
    for t = 0, n - 1 do
      for _, s in ipairs(sprites) do
        local c = clips[s.clip]
        s.timer = s.timer + dt * s.speed
        local step = c.seconds
        while s.timer >= step do
          s.timer = s.timer - step
          s.frame = s.frame + 1
          if s.frame >= #c.frames then
            if c.loop then
              s.frame = 0
            else
              finished = finished + 1
              s.clip = c.next
              s.frame = 0
              c = clips[s.clip]
              step = c.seconds
            end
          end
        end
        s.shown = c.frames[s.frame + 1]
      end
      seed = (seed * 1103 + 12345) % 65536
      if seed % 7 == 0 then
        local hit = sprites[seed % 300 + 1]
        hit.clip = seed % 2 == 0 and 'attack' or 'hurt'
        hit.frame = 0
        hit.timer = 0.0
      end
    end
    local sum = finished
    for _, s in ipairs(sprites) do sum = (sum * 31 + s.shown + s.frame) & 1048575 end
    return sum
  end
  end

  do
  local flag_names = {'met_smith', 'door_3', 'bridge', 'ghost', 'well', 'crown', 'mill', 'boat'}
  local function save_hero(out, h)
    out[#out + 1] = 'hero'
    out[#out + 1] = h.name
    out[#out + 1] = h.level
    out[#out + 1] = h.pos[1]
    out[#out + 1] = h.pos[2]
    out[#out + 1] = #h.items
    for _, it in ipairs(h.items) do
      out[#out + 1] = it.id
      out[#out + 1] = it.count
      out[#out + 1] = it.wear
    end
    local flags = h.flags
    for _, f in ipairs(flag_names) do
      if flags[f] ~= nil then
        out[#out + 1] = f
        out[#out + 1] = flags[f] and 1 or 0
      end
    end
    out[#out + 1] = 'quests'
    out[#out + 1] = #h.quests
    for _, q in ipairs(h.quests) do
      out[#out + 1] = q.name
      out[#out + 1] = q.stage
    end
  end
  local function take(rd)
    local t = rd.toks[rd.at]
    rd.at = rd.at + 1
    return t
  end
  local function read_hero(rd)
    take(rd)
    local name = take(rd)
    local level = take(rd)
    local x = take(rd)
    local y = take(rd)
    local items = {}
    local count = take(rd)
    while #items < count do
      local id = take(rd)
      local c = take(rd)
      local wear = take(rd)
      items[#items + 1] = {id = id, count = c, wear = wear}
    end
    local flags = {}
    local tag = take(rd)
    while tag ~= 'quests' do
      flags[tag] = take(rd) == 1
      tag = take(rd)
    end
    local quests = {}
    count = take(rd)
    while #quests < count do
      local qname = take(rd)
      local stage = take(rd)
      quests[#quests + 1] = {name = qname, stage = stage}
    end
    return {name = name, level = level, pos = {x, y}, items = items, flags = flags, quests = quests}
  end
  local function deep_equal(a, b)
    if type(a) ~= 'table' or type(b) ~= 'table' then return a == b end
    local na = 0
    for k, v in pairs(a) do
      na = na + 1
      if not deep_equal(v, b[k]) then return false end
    end
    local nb = 0
    for _ in pairs(b) do nb = nb + 1 end
    return na == nb
  end
  local function save_text(toks)
    local text = 'save'
    for _, t in ipairs(toks) do text = text .. '|' .. t end
    return text
  end
  function more.savefile(n)
    local items = {}
    for k = 0, 5 do items[#items + 1] = {id = 'item' .. k, count = k + 1, wear = 0} end
    local hero = {name = 'Ayla', level = 1, pos = {10, 20}, items = items,
                  flags = {met_smith = n > 0, bridge = n < 0}, quests = {{name = 'well', stage = 0}}}
    local same = 0
    local sum = 0
    for r = 0, n - 1 do
      local toks = {}
      save_hero(toks, hero)
      local text = save_text(toks)
      local loaded = read_hero({toks = toks, at = 1})
      if deep_equal(loaded, hero) then same = same + 1 end
      local again = {}
      save_hero(again, loaded)
      if save_text(again) == text then same = same + 1 end
      sum = (sum + #toks * 3 + loaded.level) & 1048575
      hero = loaded
      hero.pos = {hero.pos[1] + r % 3 - 1, hero.pos[2] + r % 5 - 2}
      if r % 50 == 49 then hero.level = hero.level + 1 end
      local it = hero.items[r % #hero.items + 1]
      it.wear = (it.wear + 1) % 20
      if r % 97 == 0 and #hero.items < 14 then hero.items[#hero.items + 1] = {id = 'loot' .. r % 7, count = 1, wear = 0} end
      local f = flag_names[r % 8 + 1]
      hero.flags[f] = r % 3 == 0
      local quests = hero.quests
      local q = quests[r % #quests + 1]
      q.stage = q.stage + 1
      if q.stage > 5 and #quests < 6 then quests[#quests + 1] = {name = flag_names[r % 8 + 1], stage = 0} end
    end
    return same * 1000 + sum % 1000
  end
  end

  do
  local function make_counter(step)
    local count = 0
    return function()
      count = count + step
      return count
    end
  end
  local function make_cooldown(every)
    local left, fired = 0, 0
    local function call()
      if left > 0 then
        left = left - 1
        return false
      end
      left = every
      fired = fired + 1
      return true
    end
    return call, function() return fired end
  end
  local function make_rng(seed)
    return function(limit)
      seed = (seed * 1103 + 12345) % 65536
      return seed % limit
    end
  end
  local function make_scaled(k, add)
    return function(x) return x * k + add end
  end
  local function apply_all(xs, f)
    local s = 0
    for _, x in ipairs(xs) do s = s + f(x) end
    return s
  end
  local function repeat_calls(times, f)
    local got = 0
    for i = 1, times do
      if f() then got = got + 1 end
    end
    return got
  end
  function more.functors(n)
    local ids = make_counter(1)
    local rng = make_rng(5)
    local cd1, fired1 = make_cooldown(3)
    local cd2 = make_cooldown(5)
    local cd3, fired3 = make_cooldown(11)
    local cds = {cd1, cd2, cd3}
    local maps = {make_scaled(2, 1), make_scaled(3, -4), make_scaled(1, 7)}
    local xs = {1, 2, 3, 4, 5, 6, 7, 8}
    local total = 0
    local last_id = 0
    for r = 0, n - 1 do
      local id = ids()
      last_id = id
      local f = maps[rng(3) + 1]
      total = (total + apply_all(xs, f) + id) & 1048575
      for _, c in ipairs(cds) do
        if c() then total = total + 1 end
      end
      total = total + repeat_calls(4, cds[r % 3 + 1])
    end
    return total + fired1() + fired3() * 7 + last_id % 1000
  end
  end

  do
  local Grid = {}
  Grid.__index = Grid
  local function new_grid(w, h)
    local c = {}
    for i = 1, w * h do c[i] = 0 end
    return setmetatable({w = w, h = h, cells = c}, Grid)
  end
  function Grid:get(x, y)
    if x < 0 or y < 0 or x >= self.w or y >= self.h then return 1 end
    return self.cells[y * self.w + x + 1]
  end
  function Grid:set(x, y, v)
    self.cells[y * self.w + x + 1] = v
    return v
  end
  function more.caves(n)
    local seed = 3
    local total = 0
    for r = 0, n - 1 do
      local g = new_grid(40, 30)
      for y = 0, 29 do
        for x = 0, 39 do
          seed = (seed * 1103 + 12345) % 65536
          g:set(x, y, seed % 100 < 45 and 1 or 0)
        end
      end
      for pass = 0, 3 do
        local nxt = new_grid(40, 30)
        for y = 0, 29 do
          for x = 0, 39 do
            local walls = g:get(x - 1, y - 1) + g:get(x, y - 1) + g:get(x + 1, y - 1) + g:get(x - 1, y) + g:get(x + 1, y) +
                          g:get(x - 1, y + 1) + g:get(x, y + 1) + g:get(x + 1, y + 1)
            nxt:set(x, y, (walls > 4 or (walls == 4 and g:get(x, y) == 1)) and 1 or 0)
          end
        end
        g = nxt
      end
      local label = 2
      local biggest = 0
      for y = 0, 29 do
        for x = 0, 39 do
          if g:get(x, y) == 0 then
            local size = 0
            local stack = {x, y}
            g:set(x, y, label)
            while #stack > 0 do
              local cy = table.remove(stack)
              local cx = table.remove(stack)
              size = size + 1
              if g:get(cx + 1, cy) == 0 then
                g:set(cx + 1, cy, label)
                stack[#stack + 1] = cx + 1
                stack[#stack + 1] = cy
              end
              if g:get(cx - 1, cy) == 0 then
                g:set(cx - 1, cy, label)
                stack[#stack + 1] = cx - 1
                stack[#stack + 1] = cy
              end
              if g:get(cx, cy + 1) == 0 then
                g:set(cx, cy + 1, label)
                stack[#stack + 1] = cx
                stack[#stack + 1] = cy + 1
              end
              if g:get(cx, cy - 1) == 0 then
                g:set(cx, cy - 1, label)
                stack[#stack + 1] = cx
                stack[#stack + 1] = cy - 1
              end
            end
            if size > biggest then biggest = size end
            label = label + 1
          end
        end
      end
      total = (total * 7 + label * 1000 + biggest) & 1048575
    end
    return total
  end
  end

  do
  local function node_less(a, b)
    return a.f < b.f or (a.f == b.f and a.h < b.h)
  end
  local function push(heap, nd)
    heap[#heap + 1] = nd
    local i = #heap - 1
    while i > 0 do
      local p = (i - 1) // 2
      if node_less(heap[i + 1], heap[p + 1]) then
        heap[i + 1], heap[p + 1] = heap[p + 1], heap[i + 1]
        i = p
      else
        break
      end
    end
  end
  local function pop(heap)
    local top = heap[1]
    local last = table.remove(heap)
    local n = #heap
    if n > 0 then
      heap[1] = last
      local i = 0
      while true do
        local l = i * 2 + 1
        local m = i
        if l < n and node_less(heap[l + 1], heap[m + 1]) then m = l end
        if l + 1 < n and node_less(heap[l + 2], heap[m + 1]) then m = l + 1 end
        if m == i then break end
        heap[i + 1], heap[m + 1] = heap[m + 1], heap[i + 1]
        i = m
      end
    end
    return top
  end
  function more.astar(n)
    local size = 48
    local walls = {}
    local seed = 21
    for k = 0, size * size - 1 do
      seed = (seed * 1103 + 12345) % 65536
      walls[k + 1] = seed % 100 < 28 and 1 or 0
    end
    local dirs = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}
    local total = 0
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local start = seed % (size * size)
      seed = (seed * 1103 + 12345) % 65536
      local goal = seed % (size * size)
      walls[start + 1] = 0
      walls[goal + 1] = 0
      local gx = goal % size
      local gy = goal // size
      local best = {}
      for k = 1, size * size do best[k] = 1000000 end
      local heap = {}
      local h0 = math.abs(start % size - gx) + math.abs(start // size - gy)
      push(heap, {cell = start, g = 0, h = h0, f = h0})
      best[start + 1] = 0
      local found = -1
      local expanded = 0
      while #heap > 0 do
        local cur = pop(heap)
        if cur.g <= best[cur.cell + 1] then
          expanded = expanded + 1
          if cur.cell == goal then
            found = cur.g
            break
          end
          local cx = cur.cell % size
          local cy = cur.cell // size
          for _, d in ipairs(dirs) do
            local nx = cx + d[1]
            local ny = cy + d[2]
            if nx >= 0 and ny >= 0 and nx < size and ny < size then
              local c = ny * size + nx
              if walls[c + 1] ~= 1 then
                local g = cur.g + 1
                if g < best[c + 1] then
                  best[c + 1] = g
                  local h = math.abs(nx - gx) + math.abs(ny - gy)
                  push(heap, {cell = c, g = g, h = h, f = g + h})
                end
              end
            end
          end
        end
      end
      total = (total + found * 100 + expanded) & 16777215
    end
    return total
  end
  end

  do
  local function new_enemy(template, x, y)
    local e = {kind = '', hp = 1, speed = 1, dmg = 1, x = x, y = y, armor = 0, loot = ''}
    for k, v in pairs(template) do e[k] = v end
    return e
  end
  local function bonus(hp, dmg, wave, scale, cap)
    scale = scale or 2
    cap = cap or 40
    return (hp + dmg * scale + wave) % cap
  end
  function more.spawner(n)
    local templates = {goblin = {kind = 'goblin', hp = 7, speed = 3, dmg = 2, loot = 'coin'},
                       orc = {kind = 'orc', hp = 15, speed = 2, dmg = 5, loot = 'axe'},
                       bat = {kind = 'bat', hp = 3, speed = 6, dmg = 1},
                       troll = {kind = 'troll', hp = 40, speed = 1, dmg = 9, loot = 'club', armor = 3}}
    local kinds = {'goblin', 'orc', 'bat', 'goblin', 'troll', 'bat'}
    local loot = {[''] = 0}
    local total = 0
    for r = 0, n - 1 do
      local wave = {}
      for i = 0, 11 do
        local e = new_enemy(templates[kinds[(r + i) % 6 + 1]], i * 16, r % 50)
        if i % 4 == 0 then e.armor = e.armor + bonus(table.unpack({e.hp, e.dmg, r % 10})) end
        wave[#wave + 1] = e
      end
      for _, e in ipairs(wave) do
        total = (total + e.hp * e.speed + e.dmg + e.x + e.y + e.armor) & 1048575
        loot[e.loot] = (loot[e.loot] or 0) + 1
      end
    end
    return total + loot[''] % 1000 + loot['club'] % 997
  end
  end

  do
  local function v2(x, y) return {x = x, y = y} end
  local function vadd(a, b) return {x = a.x + b.x, y = a.y + b.y} end
  local function vsub(a, b) return {x = a.x - b.x, y = a.y - b.y} end
  local function vmul(a, k) return {x = a.x * k, y = a.y * k} end
  local function vdiv(a, k) return {x = a.x // k, y = a.y // k} end
  local function box(lo, hi) return {min = lo, max = hi} end
  local function box_move(b, v) return {min = vadd(b.min, v), max = vadd(b.max, v)} end
  local function overlap(a, b)
    local amin, amax, bmin, bmax = a.min, a.max, b.min, b.max
    return amin.x < bmax.x and bmin.x < amax.x and amin.y < bmax.y and bmin.y < amax.y
  end
  function more.hitboxes(n)
    local shape = box(v2(-4, -6), v2(4, 6))
    local walls = {box(v2(0, 0), v2(320, 8)), box(v2(0, 192), v2(320, 200)), box(v2(0, 0), v2(8, 200)),
                   box(v2(312, 0), v2(320, 200)), box(v2(100, 60), v2(140, 80)), box(v2(200, 120), v2(220, 170))}
    local movers = {}
    for k = 0, 59 do
      movers[#movers + 1] = {pos = v2(20 + k * 4 % 280, 20 + k * 7 % 160), vel = v2(k % 5 - 2, k % 3 + 1), hits = 0}
    end
    local player_shape = box(v2(-6, -6), v2(6, 6))
    local contacts = 0
    for t = 0, n - 1 do
      local player = v2(160 + (t % 80) - 40, 100 + (t % 60) - 30)
      local player_box = box_move(player_shape, player)
      for _, m in ipairs(movers) do
        local nxt = vadd(m.pos, m.vel)
        local b = box_move(shape, nxt)
        local blocked = false
        for _, w in ipairs(walls) do
          if overlap(b, w) then
            blocked = true
            break
          end
        end
        if blocked then
          m.vel = vmul(m.vel, -1)
          m.hits = m.hits + 1
        else
          m.pos = nxt
        end
        local d = vsub(m.pos, player)
        if d.x * d.x + d.y * d.y < 100 then
          if overlap(box_move(shape, m.pos), player_box) then contacts = contacts + 1 end
          m.pos = vadd(m.pos, vdiv(d, 2))
        end
      end
    end
    local sum = contacts
    for _, m in ipairs(movers) do sum = (sum * 17 + m.pos.x * 3 + m.pos.y + m.hits) & 1048575 end
    return sum
  end
  end

  do
  local lines = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, {1, 5, 9}, {3, 5, 7}}
  local function winner(b)
    for _, l in ipairs(lines) do
      local v = b[l[1]]
      if v ~= 0 and v == b[l[2]] and v == b[l[3]] then return v end
    end
    return 0
  end
  local search
  search = function(b, player, alpha, beta, depth)
    local w = winner(b)
    if w ~= 0 then
      if w == player then return 10 - depth else return depth - 10 end
    end
    local best = -100
    local moved = false
    for i = 1, 9 do
      if b[i] == 0 then
        moved = true
        b[i] = player
        local s = -search(b, -player, -beta, -alpha, depth + 1)
        b[i] = 0
        if s > best then best = s end
        if best > alpha then alpha = best end
        if alpha >= beta then break end
      end
    end
    if moved then return best else return 0 end
  end
  function more.negamax(n)
    local seed = 5
    local total = 0
    for r = 0, n - 1 do
      local b = {0, 0, 0, 0, 0, 0, 0, 0, 0}
      local player = 1
      local moves = 2 + r % 3
      while moves > 0 do
        seed = (seed * 1103 + 12345) % 65536
        local i = seed % 9
        while b[i + 1] ~= 0 do i = (i + 1) % 9 end
        b[i + 1] = player
        player = -player
        moves = moves - 1
      end
      local score
      if winner(b) ~= 0 then score = 50 else score = search(b, player, -100, 100, 0) end
      total = (total * 3 + score + 20) & 1048575
    end
    return total
  end
  end

  do
  local seed = 9
  local function slice(xs, from, to)
    local out = {}
    for i = from, to - 1 do out[#out + 1] = xs[i + 1] end
    return out
  end
  local function join(a, b)
    local out = {}
    for _, x in ipairs(a) do out[#out + 1] = x end
    for _, x in ipairs(b) do out[#out + 1] = x end
    return out
  end
  local function riffle(pile)
    local half = #pile // 2
    local a = slice(pile, 0, half)
    local b = slice(pile, half, #pile)
    local out = {}
    local i, j = 0, 0
    while i < #a or j < #b do
      seed = (seed * 1103 + 12345) % 65536
      if j >= #b or (i < #a and seed % 2 == 0) then
        out[#out + 1] = a[i + 1]
        i = i + 1
      else
        out[#out + 1] = b[j + 1]
        j = j + 1
      end
    end
    local cut = seed % #out
    return join(slice(out, cut, #out), slice(out, 0, cut))
  end
  local function same(a, b)
    if #a ~= #b then return false end
    for i = 1, #a do
      if a[i] ~= b[i] then return false end
    end
    return true
  end
  local function contains(xs, v)
    for _, x in ipairs(xs) do
      if x == v then return true end
    end
    return false
  end
  function more.deck(n)
    seed = 9
    local draw = {}
    for k = 0, 51 do draw[#draw + 1] = k end
    local discard = {}
    local last = {}
    local total = 0
    for r = 0, n - 1 do
      local hand = {}
      while #hand < 5 do
        if #draw == 0 then
          draw = riffle(discard)
          discard = {}
        end
        hand[#hand + 1] = table.remove(draw)
      end
      if same(hand, last) then total = total + 1000 end
      if contains(hand, 0) or contains(hand, 13) then total = total + 3 end
      discard = join(discard, hand)
      last = hand
      total = (total + hand[1] * 7 + hand[5]) & 1048575
    end
    return total
  end
  end

  do
  local ring_buffer = {}
  ring_buffer.__index = ring_buffer
  local function new_ring(cap)
    local items = {}
    for i = 1, cap do items[i] = 0 end
    return setmetatable({items = items, head = 0, count = 0, cap = cap, sum = 0}, ring_buffer)
  end
  function ring_buffer:push(v)
    if self.count == self.cap then
      self.sum = self.sum - self.items[self.head + 1]
      self.head = (self.head + 1) % self.cap
      self.count = self.count - 1
    end
    self.items[(self.head + self.count) % self.cap + 1] = v
    self.count = self.count + 1
    self.sum = self.sum + v
  end
  function ring_buffer:pop()
    if self.count == 0 then return -1 end
    local v = self.items[self.head + 1]
    self.head = (self.head + 1) % self.cap
    self.count = self.count - 1
    self.sum = self.sum - v
    return v
  end
  function ring_buffer:recent(k)
    return self.items[(self.head + self.count - 1 - k) % self.cap + 1]
  end
  function more.ring(n)
    local inputs = new_ring(16)
    local delays = new_ring(7)
    local seed = 3
    local total = 0
    local combos = 0
    for t = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      inputs:push(seed // 64 % 9)
      if inputs.count >= 3 and inputs:recent(0) == inputs:recent(2) and inputs:recent(1) ~= inputs:recent(0) then
        combos = combos + 1
      end
      if seed % 3 == 0 then delays:push(t & 255) end
      if seed % 5 < 2 then total = total + delays:pop() + 1 end
      if t % 8 == 7 then
        while inputs.count > 10 do total = total + inputs:pop() end
      end
      total = (total + inputs.sum * 3 + delays.count) & 1048575
    end
    return total * 8 + combos % 8
  end
  end

  do
  function more.autotile(n)
    local size = 32
    local tile_of = {}
    for m = 0, 255 do
      local bits = 0
      local b = m
      while b ~= 0 do
        bits = bits + (b & 1)
        b = b >> 1
      end
      tile_of[m + 1] = (m * 7 + bits) % 47
    end
    local counts = {}
    for i = 1, 47 do counts[i] = 0 end
    local seed = 17
    local grid = {}
    for gy = 0, size - 1 do
      local row = {}
      for gx = 0, size - 1 do
        seed = (seed * 1103 + 12345) % 65536
        local edge = gx == 0 or gy == 0 or gx == size - 1 or gy == size - 1
        if edge or seed % 5 < 2 then row[gx + 1] = 1 else row[gx + 1] = 0 end
      end
      grid[gy + 1] = row
    end
    local total = 0
    for r = 0, n - 1 do
      for k = 0, 7 do
        seed = (seed * 1103 + 12345) % 65536
        local cx = 2 + seed % (size - 2)
        local cy = 2 + seed // 32 % (size - 2)
        grid[cy][cx] = 1 - grid[cy][cx]
      end
      local mixed = 0
      for y = 2, size - 1 do
        local above, here, below = grid[y - 1], grid[y], grid[y + 1]
        for x = 2, size - 1 do
          if here[x] ~= 0 then
            local mask = 0
            if above[x] ~= 0 then mask = mask | 1 end
            if here[x + 1] ~= 0 then mask = mask | 4 end
            if below[x] ~= 0 then mask = mask | 16 end
            if here[x - 1] ~= 0 then mask = mask | 64 end
            if mask & 5 == 5 and above[x + 1] ~= 0 then mask = mask | 2 end
            if mask & 20 == 20 and below[x + 1] ~= 0 then mask = mask | 8 end
            if mask & 80 == 80 and below[x - 1] ~= 0 then mask = mask | 32 end
            if mask & 65 == 65 and above[x - 1] ~= 0 then mask = mask | 128 end
            local tile = tile_of[mask + 1]
            counts[tile + 1] = counts[tile + 1] + 1
            mixed = (mixed * 31 + tile) & 1048575
          end
        end
      end
      total = (total + mixed) & 1048575
    end
    for _, c in ipairs(counts) do total = (total * 7 + c) & 1048575 end
    return total
  end
  end

  do
  local function key_of(x, y) return x .. "," .. y end
  function more.fog(n)
    local seen = {origin = n}
    local size = 1
    local x, y = 0, 0
    local seed = 5
    local fresh, touching, total = 0, 0, 0
    for t = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local dir = seed // 8 % 4
      if dir == 0 then x = x + 1
      elseif dir == 1 then x = x - 1
      elseif dir == 2 then y = y + 1
      else y = y - 1 end
      for dy = -2, 2 do
        for dx = -2, 2 do
          if math.abs(dx) + math.abs(dy) <= 2 then
            local key = key_of(x + dx, y + dy)
            if seen[key] == nil then
              seen[key] = t
              size = size + 1
              fresh = fresh + 1
              if seen[key_of(x + dx + 1, y + dy)] ~= nil then touching = touching + 1 end
              if seen[key_of(x + dx - 1, y + dy)] ~= nil then touching = touching + 1 end
              if seen[key_of(x + dx, y + dy + 1)] ~= nil then touching = touching + 1 end
              if seen[key_of(x + dx, y + dy - 1)] ~= nil then touching = touching + 1 end
            end
          end
        end
      end
      if t % 64 == 63 then
        local sum = 0
        for _, v in pairs(seen) do sum = (sum + v % 1000) & 1048575 end
        total = (total + sum + size) & 1048575
        seen = {origin = t}
        size = 1
      end
    end
    return (total * 31 + fresh * 7 + touching) & 16777215
  end
  end

  do
  local recipes = {
    plank = {makes = 4, parts = {{"log", 1}}},
    stick = {makes = 2, parts = {{"plank", 1}}},
    nail = {makes = 8, parts = {{"ore", 1}}},
    handle = {makes = 1, parts = {{"stick", 2}, {"cloth", 1}}},
    board = {makes = 1, parts = {{"plank", 2}, {"nail", 2}}},
    blade = {makes = 1, parts = {{"ore", 3}, {"coal", 1}}},
    sword = {makes = 1, parts = {{"blade", 1}, {"handle", 1}}},
    shield = {makes = 1, parts = {{"board", 3}, {"nail", 4}, {"cloth", 1}}},
    axe = {makes = 1, parts = {{"blade", 1}, {"stick", 2}}},
    chest = {makes = 1, parts = {{"board", 4}, {"nail", 6}}},
    torch = {makes = 4, parts = {{"stick", 1}, {"coal", 1}, {"cloth", 1}}},
  }
  local make
  make = function(pack, item, count)
    local have = pack[item] or 0
    if have >= count then
      pack[item] = have - count
      return true
    end
    local recipe = recipes[item]
    if recipe == nil then return false end
    local makes = recipe.makes
    local batches = (count - have + makes - 1) // makes
    for _, part in ipairs(recipe.parts) do
      if not make(pack, part[1], part[2] * batches) then return false end
    end
    pack[item] = have + batches * makes - count
    return true
  end
  local function copy(t)
    local c = {}
    for k, v in pairs(t) do c[k] = v end
    return c
  end
  function more.craft(n)
    local goals = {"sword", "shield", "axe", "chest", "torch", "board", "handle"}
    local bases = {"log", "ore", "coal", "cloth"}
    local made = {sword = 0, shield = 0, axe = 0, chest = 0, torch = 0, board = 0, handle = 0}
    local pack = {log = n}
    local failed = 0
    local seed = 7
    for r = 0, n - 1 do
      if r % 20 == 0 then pack = {log = 10 + r % 7, ore = 12, coal = 6, cloth = 5 + r % 3} end
      seed = (seed * 1103 + 12345) % 65536
      local base = bases[seed % 4 + 1]
      pack[base] = (pack[base] or 0) + 1 + seed // 16 % 3
      local goal = goals[seed // 64 % 7 + 1]
      local before = copy(pack)
      if make(pack, goal, 1) then
        made[goal] = made[goal] + 1
      else
        pack = before
        failed = failed + 1
      end
    end
    local total = failed
    for _, g in ipairs(goals) do total = (total * 13 + made[g]) & 1048575 end
    for _, b in ipairs(bases) do total = (total * 7 + (pack[b] or 0)) & 1048575 end
    return total
  end
  end

  do
  function more.fixed(n)
    local ground, xs, ys, vxs, vys = {}, {}, {}, {}, {}
    for k = 0, 63 do
      ground[k + 1] = 160 + k * 37 % 23 - k % 9 * 3
      xs[k + 1] = (k * 8 + 4) << 8
      ys[k + 1] = k * 256
      vxs[k + 1] = (k % 7 - 3) * 300
      vys[k + 1] = 0
    end
    local seed = 21
    local bumps, landings, jumps = 0, 0, 0
    for t = 0, n - 1 do
      for i = 1, 64 do
        local vx = (vxs[i] * 250) // 256
        local vy = vys[i] + 90
        if vy > 2048 then vy = 2048 end
        local x = xs[i] + vx
        local y = ys[i] + vy
        if x < 0 then
          x = -x
          vx = -vx
          bumps = bumps + 1
        elseif x >= 131072 then
          x = 262143 - x
          vx = -vx
          bumps = bumps + 1
        end
        local floor = ground[(x >> 11) + 1] << 8
        if y >= floor then
          y = floor
          if vy > 512 then landings = landings + 1 end
          vy = -((vy * 96) // 256)
          vx = (vx * 200) // 256
          seed = (seed * 1103 + 12345) % 65536
          if seed % 11 == 0 then
            vy = -1800 - seed % 512
            vx = vx + (seed // 8 % 5 - 2) * 256
            jumps = jumps + 1
          end
        end
        xs[i] = x
        ys[i] = y
        vxs[i] = vx
        vys[i] = vy
      end
    end
    local total = bumps * 7 + landings * 3 + jumps
    for k = 1, 64 do
      total = (total * 31 + xs[k] // 256 + ys[k] // 256 + vxs[k] % 97) & 1048575
    end
    return total
  end
  end

  do
  local bullet = {}
  bullet.__index = bullet
  local function new_bullet()
    return setmetatable({x = 0, y = 0, vx = 0, vy = 0, age = 0, live = false}, bullet)
  end
  function bullet:fire(x0, y0, vx0, vy0)
    self.x = x0
    self.y = y0
    self.vx = vx0
    self.vy = vy0
    self.age = 0
    self.live = true
  end
  function bullet:step()
    self.x = self.x + self.vx
    self.y = self.y + self.vy
    self.age = self.age + 1
    return self.x >= 0 and self.x < 640 and self.y >= 0 and self.age < 90
  end
  function more.pool(n)
    local bullets, free = {}, {}
    for k = 0, 127 do
      bullets[k + 1] = new_bullet()
      free[k + 1] = 127 - k
    end
    local active = {}
    local seed = 13
    local hits, expired, dropped, total = 0, 0, 0, 0
    for t = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local shots = seed % 4
      while shots > 0 do
        if #free == 0 then
          dropped = dropped + 1
        else
          local i = free[#free]
          free[#free] = nil
          seed = (seed * 1103 + 12345) % 65536
          bullets[i + 1]:fire(320, 470, seed % 13 - 6, -4 - seed // 16 % 5)
          active[#active + 1] = i
        end
        shots = shots - 1
      end
      local tx = 100 + t % 440
      local kept = 0
      for j = 1, #active do
        local i = active[j]
        local b = bullets[i + 1]
        local alive = b:step()
        if alive and b.x >= tx - 12 and b.x <= tx + 12 and b.y >= 40 and b.y <= 64 then
          hits = hits + 1
          alive = false
        end
        if alive then
          kept = kept + 1
          active[kept] = i
        else
          if b.age >= 90 then expired = expired + 1 end
          b.live = false
          free[#free + 1] = i
        end
      end
      for j = #active, kept + 1, -1 do active[j] = nil end
      total = (total + kept * 3 + #free) & 1048575
    end
    return (total * 31 + hits * 7 + expired * 3 + dropped) & 16777215
  end
  end

  do
  local programs = {
    {1, 0, 8, 15, 1, 1, 0, 3, 5, 0, 1, 0, 3, 0, 0, 1023, 14, 0, 2, 1, 1, 0, 0, 1, 4, 0, 2, 0, 7, 0,
     1, 1, 11, 0, 12, 0},
    {0, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 20, 1, 2, 1, 3, 10, 0, 8, 12, 1, 2, 11, 0, 1, 2, 9, 0, 5, 0,
     1, 1, 3, 0, 2, 1, 13, 2, 7, 2, 1, 1, 11, 0, 12, 0},
    {0, 60, 2, 3, 1, 3, 8, 26, 1, 2, 1, 4, 3, 0, 2, 2, 1, 2, 1, 0, 10, 0, 8, 16, 0, 0, 1, 2, 10, 0,
     15, 21, 13, 1, 0, 0, 1, 4, 4, 0, 2, 4, 1, 3, 0, 1, 4, 0, 2, 3, 7, 2, 1, 1, 11, 0, 1, 2, 11, 0,
     0, 7, 1, 0, 6, 0, 11, 0, 12, 0},
  }
  -- Registers are numbered from 0 in the programs.
  local function run(code, regs)
    local stack = {}
    local out = 0
    local pc = 0
    local steps = 0
    while true do
      local op = code[pc + 1]
      local arg = code[pc + 2]
      pc = pc + 2
      steps = steps + 1
      if op == 0 then
        stack[#stack + 1] = arg
      elseif op == 1 then
        stack[#stack + 1] = regs[arg + 1]
      elseif op == 2 then
        regs[arg + 1] = stack[#stack]
        stack[#stack] = nil
      elseif op == 3 then
        local b = stack[#stack]
        stack[#stack] = nil
        stack[#stack] = stack[#stack] + b
      elseif op == 4 then
        local b = stack[#stack]
        stack[#stack] = nil
        stack[#stack] = stack[#stack] - b
      elseif op == 5 then
        local b = stack[#stack]
        stack[#stack] = nil
        stack[#stack] = stack[#stack] * b
      elseif op == 6 then
        local b = stack[#stack]
        stack[#stack] = nil
        stack[#stack] = stack[#stack] % b
      elseif op == 7 then
        pc = arg * 2
      elseif op == 8 then
        local v = stack[#stack]
        stack[#stack] = nil
        if v == 0 then pc = arg * 2 end
      elseif op == 9 then
        stack[#stack + 1] = stack[#stack]
      elseif op == 10 then
        local b = stack[#stack]
        stack[#stack] = nil
        if stack[#stack] < b then stack[#stack] = 1 else stack[#stack] = 0 end
      elseif op == 11 then
        out = (out * 17 + stack[#stack]) & 1048575
        stack[#stack] = nil
      elseif op == 13 then
        regs[arg + 1] = regs[arg + 1] + 1
      elseif op == 14 then
        local b = stack[#stack]
        stack[#stack] = nil
        stack[#stack] = stack[#stack] & b
      elseif op == 15 then
        local v = stack[#stack]
        stack[#stack] = nil
        if v ~= 0 then pc = arg * 2 end
      elseif op == 12 then
        break
      end
    end
    return (out * 16 + steps % 16) & 16777215
  end
  function more.vm(n)
    local total = 0
    for r = 0, n - 1 do
      local regs = {8 + r % 9, r % 5, 0, 3 + r % 7, 1}
      local code = programs[r % 3 + 1]
      total = (total * 3 + run(code, regs) + regs[2] + regs[3]) & 16777215
    end
    return total
  end
  end

  do
  function more.solve(n)
    local size = 6
    local seed = 1
    local good, swaps, signs = 0, 0, 0
    for r = 0, n - 1 do
      local m, kept = {}, {}
      for i = 1, size do
        local row, copy = {}, {}
        for j = 1, size + 1 do
          seed = (seed * 1103 + 12345) % 65536
          local v = (seed % 2001 - 1000) / 100.0
          if i == j then v = v + 4.0 end
          row[j] = v
          copy[j] = v
        end
        m[i] = row
        kept[i] = copy
      end
      for p = 1, size do
        local best = p
        for k = p + 1, size do
          if math.abs(m[k][p]) > math.abs(m[best][p]) then best = k end
        end
        if best ~= p then
          m[p], m[best] = m[best], m[p]
          swaps = swaps + 1
        end
        local pivot_row = m[p]
        local pivot = pivot_row[p]
        for q = p + 1, size do
          local row = m[q]
          local f = row[p] / pivot
          for c = p, size + 1 do
            row[c] = row[c] - f * pivot_row[c]
          end
        end
      end
      local x = {}
      for i = 1, size do x[i] = 0.0 end
      for i = size, 1, -1 do
        local row = m[i]
        local s = row[size + 1]
        for c = i + 1, size do
          s = s - row[c] * x[c]
        end
        x[i] = s / row[i]
      end
      local ok = true
      for i = 1, size do
        local row = kept[i]
        local s = -row[size + 1]
        for c = 1, size do
          s = s + row[c] * x[c]
        end
        if math.abs(s) > 0.000001 then ok = false end
        if x[i] > 0.0 then signs = signs + (1 << (i - 1)) end
      end
      if ok then good = good + 1 end
      signs = signs & 1048575
    end
    return ((good % 4096) * 4096 + swaps % 4096) * 64 + signs % 64
  end
  end

-- new-shapes
do
  local function class() local c = {}; c.__index = c; return c end
  local bird, slime, torch, chest, bat, spike, ghost, coin =
    class(), class(), class(), class(), class(), class(), class(), class()
  function bird:update(t)
    self.phase = (self.phase + 3) % 64
    self.x = (self.x + 2) % 600
    self.y = 100 + self.phase
    return 1
  end
  function bird:worth() return 2 end
  function slime:update(t)
    self.x = (self.x + self.size) % 600
    if t % 16 == 0 then self.size = self.size % 5 + 1 end
    return self.size
  end
  function slime:worth() return self.size end
  function torch:update(t)
    if self.lit then
      self.fuel = self.fuel - 1
      if self.fuel == 0 then
        self.lit = false
        self.alive = false
      end
    end
    return 0
  end
  function torch:worth() return 1 end
  function chest:update(t)
    if not self.opened and (t + self.x) % 50 == 0 then
      self.opened = true
      self.gold = self.gold + 5
      return 5
    end
    return 0
  end
  function chest:worth() return self.gold end
  function bat:update(t)
    self.x = self.x + self.dx
    if self.x < 0 or self.x >= 600 then
      self.dx = -self.dx
      self.x = self.x + 2 * self.dx
    end
    self.y = self.y + self.dy
    if self.y < 0 or self.y >= 400 then
      self.dy = -self.dy
      self.y = self.y + 2 * self.dy
    end
    return 2
  end
  function bat:worth() return 3 end
  function spike:update(t)
    self.timer = (self.timer + 1) % 20
    self.up = self.timer < 10
    return self.up and 1 or 0
  end
  function spike:worth() return self.up and 4 or 0 end
  function ghost:update(t)
    self.fade = self.fade + 1
    self.x = (self.x + self.fade % 4) % 600
    if self.fade >= 120 then self.alive = false end
    return 3
  end
  function ghost:worth() return 6 end
  function coin:update(t)
    self.spin = (self.spin + 1) % 8
    return self.spin == 0 and 1 or 0
  end
  function coin:worth() return self.value end
  local function spawn(kind, seed)
    local x = seed % 600
    local y = seed // 7 % 400
    if kind == 0 then return setmetatable({x = x, y = y, alive = true, phase = 0}, bird) end
    if kind == 1 then return setmetatable({hp = 9, size = seed % 5 + 1, x = x, y = y, alive = true}, slime) end
    if kind == 2 then return setmetatable({fuel = 30 + seed % 90, lit = true, alive = true, x = x, y = y}, torch) end
    if kind == 3 then return setmetatable({x = x, gold = seed % 9, opened = false, y = y, alive = true}, chest) end
    if kind == 4 then return setmetatable({alive = true, x = x, y = y, dx = seed % 7 - 3, dy = seed % 5 - 2}, bat) end
    if kind == 5 then return setmetatable({timer = seed % 20, up = false, x = x, alive = true, y = y}, spike) end
    if kind == 6 then return setmetatable({y = y, x = x, fade = seed % 60, alive = true}, ghost) end
    return setmetatable({spin = 0, value = 1 + seed % 4, alive = true, y = y, x = x}, coin)
  end
  function more.zoo(n)
    local things = {}
    local seed = 7
    while #things < 320 do
      seed = (seed * 1103 + 12345) % 65536
      things[#things + 1] = spawn(#things % 8, seed)
    end
    local total, near, spawned = 0, 0, 0
    for t = 0, n - 1 do
      for i = 1, #things do
        local e = things[i]
        total = total + e:update(t)
        if e.alive then
          if e.x < 300 and e.y < 200 then near = near + e:worth() end
        else
          seed = (seed * 1103 + 12345) % 65536
          things[i] = spawn(seed // 16 % 8, seed)
          spawned = spawned + 1
        end
      end
      total = total & 16777215
      near = near & 16777215
    end
    return (total * 31 + near * 7 + spawned) & 16777215
  end
end

do
  local hero = {}
  hero.__index = hero
  local function new_hero(strength, agility, luck, weapon)
    return setmetatable({level = 1, xp = 0, strength = strength, agility = agility, intellect = 10,
                         stamina = 10, spirit = 10, luck = luck, hp = 0, hp_max = 0, mp = 0, mp_max = 0,
                         attack = 0, defense = 0, crit = 0, dodge = 0, speed = 0, regen = 0,
                         weapon = weapon, armor = 2, charm = 0, gold = 0, kills = 0, deaths = 0}, hero)
  end
  function hero:recompute()
    self.hp_max = 50 + self.stamina * 10 + self.level * 5
    self.mp_max = 20 + self.intellect * 8 + self.spirit * 2
    self.attack = self.strength * 2 + self.weapon * 3 + self.level
    self.defense = self.agility + self.armor * 4 + self.stamina // 2
    self.crit = (self.agility + self.luck * 2 + self.charm) // 3
    self.dodge = (self.agility * 2 + self.luck) // 4
    self.speed = 100 + self.agility - self.armor * 2
    self.regen = 1 + self.spirit // 4 + self.stamina // 8
  end
  function hero:gain(amount)
    self.xp = self.xp + amount
    while self.xp >= self.level * 100 do
      self.xp = self.xp - self.level * 100
      self.level = self.level + 1
      self.strength = self.strength + 1 + self.level % 2
      self.agility = self.agility + 1
      self.stamina = self.stamina + (self.level % 3 == 0 and 2 or 1)
      self.intellect = self.intellect + self.level % 2
      self.spirit = self.spirit + 1
      self:recompute()
      self.hp = self.hp_max
      self.mp = self.mp_max
    end
  end
  function hero:fight(power, roll)
    if roll % 100 < self.dodge then return 0 end
    local dealt = self.attack
    if roll // 100 % 100 < self.crit then dealt = dealt * 2 end
    local taken = power - self.defense // 2
    if taken < 1 then taken = 1 end
    self.hp = self.hp - taken
    if self.mp >= 5 then
      self.mp = self.mp - 5
      dealt = dealt + self.intellect
    end
    return dealt
  end
  function hero:rest()
    self.hp = self.hp + self.regen
    if self.hp > self.hp_max then self.hp = self.hp_max end
    self.mp = self.mp + self.regen // 2 + 1
    if self.mp > self.mp_max then self.mp = self.mp_max end
  end
  function more.sheet(n)
    local heroes = {}
    for k = 0, 15 do
      local h = new_hero(8 + k % 5, 8 + k % 7, 3 + k % 4, 2 + k % 3)
      h:recompute()
      h.hp = h.hp_max
      h.mp = h.mp_max
      heroes[#heroes + 1] = h
    end
    local seed = 5
    for r = 0, n - 1 do
      for _, h in ipairs(heroes) do
        seed = (seed * 1103 + 12345) % 65536
        local foe = 20 + r % 40 + h.level * 3
        local dealt = h:fight(foe, seed)
        if dealt >= foe then
          h.kills = h.kills + 1
          h.gold = h.gold + foe // 4
          h:gain(foe)
        end
        if h.hp <= 0 then
          h.deaths = h.deaths + 1
          h.gold = h.gold // 2
          h.hp = h.hp_max
        else
          h:rest()
        end
        if h.gold >= 200 then
          h.gold = h.gold - 200
          if h.weapon <= h.armor then h.weapon = h.weapon + 1 else h.armor = h.armor + 1 end
          h.charm = (h.charm + 1) % 7
          h:recompute()
        end
      end
    end
    local sum = 0
    for _, h in ipairs(heroes) do
      sum = (sum * 7 + h.level * 1000 + h.kills * 3 + h.deaths * 5 + h.gold + h.weapon + h.armor + h.hp) &
            16777215
    end
    return sum
  end
end

do
  local function rune(power, charges) return {power = power, charges = charges or 3} end
  local function weapon(base, r) return {base = base, wear = 0, rune = r} end
  local function armor(base, r) return {base = base, wear = 0, rune = r} end
  function more.gear(n)
    local heroes = {}
    for k = 0, 23 do
      local w = weapon(4 + k % 5, rune(1 + k % 3))
      local a = armor(2 + k % 4, rune(k % 2, 5))
      heroes[#heroes + 1] = {hp = 100, kit = {weapon = w, armor = a}, score = 0}
    end
    local seed = 9
    local made = 0
    for r = 0, n - 1 do
      for i = 0, 23 do
        local h = heroes[i + 1]
        local foe = heroes[(i + 1 + r % 23) % 24 + 1]
        local hit = h.kit.weapon.base + h.kit.weapon.rune.power - h.kit.weapon.wear // 8
        if h.kit.weapon.rune.charges > 0 then
          h.kit.weapon.rune.charges = h.kit.weapon.rune.charges - 1
          hit = hit + h.kit.weapon.rune.power * 2
        end
        local block = foe.kit.armor.base + foe.kit.armor.rune.power
        if hit > block then foe.hp = foe.hp - (hit - block) else foe.kit.armor.wear = foe.kit.armor.wear + 1 end
        h.kit.weapon.wear = h.kit.weapon.wear + 1
        h.score = h.score + hit
        if foe.hp <= 0 then
          foe.hp = 100
          h.score = h.score + 50
        end
        if h.kit.weapon.wear >= 64 then
          seed = (seed * 1103 + 12345) % 65536
          h.kit.weapon = weapon(4 + seed % 6, rune(1 + seed // 8 % 3))
          made = made + 1
        end
        if foe.kit.armor.wear >= 40 then
          foe.kit.armor.wear = 0
          foe.kit.armor.rune.charges = foe.kit.armor.rune.charges + 1
          if foe.kit.armor.rune.charges > 8 then foe.kit.armor.rune.power = foe.kit.armor.rune.power + 1 end
        end
      end
      if r % 10 == 9 then
        local a = heroes[r % 24 + 1]
        local b = heroes[(r * 7 + 3) % 24 + 1]
        local w = a.kit.weapon
        a.kit.weapon = b.kit.weapon
        b.kit.weapon = w
        w.rune.charges = w.rune.charges + 2
      end
    end
    local sum = made
    for _, h in ipairs(heroes) do
      sum = (sum * 3 + h.score + h.hp + h.kit.weapon.wear + h.kit.armor.rune.power * 11) & 16777215
    end
    return sum
  end
end

do
  local random = {}
  random.__index = random
  function random:next()
    self.s = (self.s * 1103 + 12345) % 65536
    return self.s // 16
  end
  local carve
  carve = function(cells, width, height, x, y, rng)
    local at = y * width + x + 1
    cells[at] = cells[at] | 16
    local first = rng:next() % 4
    local turn = rng:next() % 2 * 2 + 1
    for k = 0, 3 do
      local d = (first + k * turn) % 4
      local nx, ny = x, y
      if d == 0 then ny = ny - 1 elseif d == 1 then nx = nx + 1 elseif d == 2 then ny = ny + 1 else nx = nx - 1 end
      if nx >= 0 and nx < width and ny >= 0 and ny < height and (cells[ny * width + nx + 1] & 16) == 0 then
        cells[at] = cells[at] & ~(1 << d)
        local there = ny * width + nx + 1
        cells[there] = cells[there] & ~(1 << (d + 2) % 4)
        carve(cells, width, height, nx, ny, rng)
      end
    end
  end
  local solve
  solve = function(cells, width, at, goal, seen)
    if at == goal then return 1 end
    seen[at + 1] = true
    local walls = cells[at + 1]
    for d = 0, 3 do
      if (walls & (1 << d)) == 0 then
        local next = at - 1
        if d == 0 then next = at - width elseif d == 1 then next = at + 1 elseif d == 2 then next = at + width end
        if not seen[next + 1] then
          local steps = solve(cells, width, next, goal, seen)
          if steps > 0 then return steps + 1 end
        end
      end
    end
    return 0
  end
  function more.maze(n)
    local rng = setmetatable({s = 4321}, random)
    local total = 0
    for r = 0, n - 1 do
      local width = 20 + r % 12
      local height = 24 - r % 8
      local cells, seen = {}, {}
      for i = 1, width * height do
        cells[i] = 15
        seen[i] = false
      end
      local x = rng:next() % width
      local y = rng:next() % height
      carve(cells, width, height, x, y, rng)
      local length = solve(cells, width, 0, width * height - 1, seen)
      local open = 0
      for _, c in ipairs(cells) do if (c & 3) ~= 3 then open = open + 1 end end
      total = (total * 5 + length * 64 + open) & 16777215
    end
    return total
  end
end

do
  local defaults = {
    enemy = {
      wolf = {hp = 20, speed = 6, bite = 4, loot = {gold = 2, hide = 1}},
      bat = {hp = 6, speed = 9, bite = 1, loot = {gold = 1}},
      slime = {hp = 14, speed = 2, bite = 2, loot = {gel = 2}},
      knight = {hp = 60, speed = 4, bite = 9, loot = {gold = 12, steel = 1}},
      ghost = {hp = 30, speed = 5, bite = 6, loot = {ecto = 1}},
      boar = {hp = 26, speed = 7, bite = 5, loot = {gold = 3, hide = 2}}
    },
    world = {gravity = 10, day = 2400, light = {dawn = 300, dusk = 1900}},
    player = {hp = 100, speed = 8}
  }
  local hard = {enemy = {wolf = {hp = 28, bite = 6}, knight = {bite = 12}, boar = {loot = {gold = 5}}},
                world = {light = {dusk = 1700}}}
  local easy = {enemy = {bat = {speed = 7}, ghost = {hp = 20}}, player = {hp = 150}}
  local function get(layer, path)
    local node = layer
    for _, key in ipairs(path) do
      local v = node[key]
      if v == nil then return nil end
      node = v
    end
    return node
  end
  local function value(layers, path, fallback)
    for _, layer in ipairs(layers) do
      local v = get(layer, path)
      if v ~= nil then return v end
    end
    return fallback
  end
  local function set(layer, path, v)
    local node = layer
    for i = 1, #path - 1 do
      local key = path[i]
      if node[key] == nil then node[key] = {} end
      node = node[key]
    end
    node[path[#path]] = v
  end
  function more.config(n)
    local kinds = {'wolf', 'bat', 'slime', 'knight', 'ghost', 'boar', 'troll'}
    local fields = {'hp', 'speed', 'bite'}
    local drops = {'gold', 'hide', 'gel', 'steel'}
    local mine = {version = n}
    local total, missing = 0, 0
    for r = 0, n - 1 do
      if r % 50 == 0 then
        mine = {version = r}
        set(mine, {'enemy', kinds[r // 50 % 7 + 1], 'speed'}, 3 + r % 5)
        set(mine, {'enemy', kinds[r // 50 % 5 + 1], 'loot', 'gold'}, r % 9)
        set(mine, {'world', 'light', 'dawn'}, 200 + r % 100)
      end
      local layers = {mine, r % 3 == 0 and hard or easy, defaults}
      local kind = kinds[r % 7 + 1]
      for _, field in ipairs(fields) do total = total + value(layers, {'enemy', kind, field}, 1) end
      for _, drop in ipairs(drops) do
        local v = value(layers, {'enemy', kind, 'loot', drop}, -1)
        if v < 0 then missing = missing + 1 else total = total + v * 3 end
      end
      total = total + value(layers, {'world', 'light', r % 2 == 0 and 'dawn' or 'dusk'}, 0) // 100
      total = (total + value(layers, {'player', 'hp'}, 0)) & 16777215
    end
    return (total * 64 + missing % 64) & 16777215
  end
end

do
  local function size_of(s)
    local c = 0
    for _ in pairs(s) do c = c + 1 end
    return c
  end
  local function subset(a, b)
    for k in pairs(a) do if not b[k] then return false end end
    return true
  end
  local function inter(a, b)
    local out = {}
    if size_of(a) > size_of(b) then a, b = b, a end
    for k in pairs(a) do if b[k] then out[k] = true end end
    return out
  end
  local function minus(a, b)
    local out = {}
    for k in pairs(a) do if not b[k] then out[k] = true end end
    return out
  end
  local function union(a, b)
    local out = {}
    for k, v in pairs(a) do out[k] = v end
    for k, v in pairs(b) do if out[k] == nil then out[k] = v end end
    return out
  end
  local function equal(a, b)
    if size_of(a) ~= size_of(b) then return false end
    for k, v in pairs(a) do if b[k] ~= v then return false end end
    return true
  end
  function more.sets(n)
    local tags = {'fire', 'ice', 'metal', 'wood', 'cloth', 'heavy', 'light', 'magic', 'cursed', 'rare',
                  'food', 'tool'}
    local items = {}
    local seed = 21
    while #items < 120 do
      local s = {}
      local k = 2 + #items % 4
      while k > 0 do
        seed = (seed * 1103 + 12345) % 65536
        s[tags[seed // 16 % 12 + 1]] = true
        k = k - 1
      end
      items[#items + 1] = s
    end
    local matched, common, same, spread = 0, 0, 0, 0
    for r = 0, n - 1 do
      local need = {}
      need[tags[r % 12 + 1]] = true
      need[tags[r * 5 % 12 + 1]] = true
      local banned = {}
      banned[tags[(r * 7 + 3) % 12 + 1]] = true
      local seen = {}
      local prev = items[r % 120 + 1]
      for i = 0, 23 do
        local item = items[(r * 13 + i * 5) % 120 + 1]
        if subset(need, item) and next(inter(item, banned)) == nil then
          matched = matched + 1
          seen = union(seen, item)
        end
        common = common + size_of(inter(item, prev))
        if equal(item, prev) then same = same + 1 end
        spread = spread + size_of(minus(item, need))
        prev = item
      end
      spread = spread + size_of(seen)
    end
    return ((matched * 64 + same) & 4095) * 4096 + (common + spread) % 4096
  end
end

do
  local paint, fill, swap, batch = {}, {}, {}, {}
  paint.__index = paint
  fill.__index = fill
  swap.__index = swap
  batch.__index = batch
  function paint:apply(cells)
    self.was = cells[self.at + 1]
    cells[self.at + 1] = self.color
  end
  function paint:revert(cells) cells[self.at + 1] = self.was end
  function fill:apply(cells)
    local old = {}
    for i = self.from, self.to - 1 do
      old[#old + 1] = cells[i + 1]
      cells[i + 1] = self.color
    end
    self.old = old
  end
  function fill:revert(cells)
    local i = self.from
    for _, c in ipairs(self.old) do
      cells[i + 1] = c
      i = i + 1
    end
  end
  function swap:apply(cells)
    local a, b = self.a + 1, self.b + 1
    local t = cells[a]
    cells[a] = cells[b]
    cells[b] = t
  end
  function swap:revert(cells) self:apply(cells) end
  function batch:apply(cells) for _, p in ipairs(self.parts) do p:apply(cells) end end
  function batch:revert(cells)
    local parts = self.parts
    for i = #parts, 1, -1 do parts[i]:revert(cells) end
  end
  local function make(kind, seed)
    local at = seed % 256
    if kind == 0 then return setmetatable({at = at, color = seed // 256 % 16, was = 0}, paint) end
    if kind == 1 then
      local to = at + seed // 256 % 24
      if to > 256 then to = 256 end
      return setmetatable({from = at, to = to, color = seed // 64 % 16, old = nil}, fill)
    end
    if kind == 2 then return setmetatable({a = at, b = (at * 7 + 11) % 256}, swap) end
    local parts = {}
    parts[#parts + 1] = setmetatable({at = at, color = 3, was = 0}, paint)
    parts[#parts + 1] = setmetatable({a = (at + 1) % 256, b = (at + 40) % 256}, swap)
    parts[#parts + 1] = setmetatable({at = (at + 2) % 256, color = 5, was = 0}, paint)
    return setmetatable({parts = parts}, batch)
  end
  function more.undo(n)
    local cells = {}
    for i = 0, 255 do cells[i + 1] = i % 16 end
    local done, undone = {}, {}
    local seed = 17
    local cuts = 0
    for step = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      local pick = seed % 100
      if pick < 60 or #done == 0 and #undone == 0 then
        local c = make(seed // 16 % 4, seed // 4)
        c:apply(cells)
        done[#done + 1] = c
        if #undone > 0 then undone = {} end
        if #done > 64 then
          local kept = {}
          for i = 33, #done do kept[#kept + 1] = done[i] end
          done = kept
          cuts = cuts + 1
        end
      elseif pick < 85 then
        if #done > 0 then
          local c = done[#done]
          done[#done] = nil
          c:revert(cells)
          undone[#undone + 1] = c
        end
      elseif #undone > 0 then
        local c = undone[#undone]
        undone[#undone] = nil
        c:apply(cells)
        done[#done + 1] = c
      end
    end
    local sum = cuts
    for i = 1, 256 do sum = (sum * 3 + cells[i]) & 16777215 end
    return (sum + #done * 100 + #undone) & 16777215
  end
end

do
  local function without(store, gone)
    local kept = {}
    for id, v in pairs(store) do if not gone[id] then kept[id] = v end end
    return kept
  end
  local function size_of(d)
    local c = 0
    for _ in pairs(d) do c = c + 1 end
    return c
  end
  function more.ecs(n)
    local pos, vel, life, enemy, gone = {}, {}, {}, {}, {}
    local next_id = 1000
    local seed = 3
    local px, py = 300, 200
    local hits, expired, moved = 0, 0, 0
    for t = 0, n - 1 do
      for k = 0, 2 do
        seed = (seed * 1103 + 12345) % 65536
        local id = next_id
        next_id = next_id + 1
        pos[id] = {x = seed % 600, y = seed // 8 % 400}
        if seed % 4 ~= 0 then vel[id] = {dx = seed % 7 - 3, dy = seed // 4 % 5 - 2} end
        if seed % 5 ~= 0 then life[id] = {hp = 5 + seed % 10, ttl = 40 + seed % 80} end
        if seed % 3 == 0 then enemy[id] = true end
      end
      for id, v in pairs(vel) do
        local p = pos[id]
        p.x = p.x + v.dx
        p.y = p.y + v.dy
        moved = moved + 1
      end
      for id, l in pairs(life) do
        l.ttl = l.ttl - 1
        if l.ttl <= 0 or l.hp <= 0 then
          gone[id] = true
          expired = expired + 1
        end
      end
      px = (px + 3) % 600
      for id in pairs(enemy) do
        local p = pos[id]
        if math.abs(p.x - px) < 40 and math.abs(p.y - py) < 40 then
          hits = hits + 1
          local l = life[id]
          if l ~= nil then l.hp = l.hp - 3 else gone[id] = true end
        end
      end
      if t % 8 == 7 then
        pos = without(pos, gone)
        vel = without(vel, gone)
        life = without(life, gone)
        enemy = without(enemy, gone)
        gone = {}
      end
    end
    return (((hits * 4096 + expired) & 16777215) * 64 + moved % 64 + size_of(pos)) & 16777215
  end
end

do
  local rules = {
    {'and', {'flag', 'met_smith'}, {'at_least', 'gold', 30}},
    {'or', {'flag', 'has_key'}, {'and', {'at_least', 'picks', 2}, {'not', {'flag', 'alarm'}}}},
    {'and', {'is', 'weather', 'rain'}, {'or', {'flag', 'has_cloak'}, {'at_least', 'hp', 50}}},
    {'not', {'or', {'flag', 'alarm'}, {'is', 'time', 'night'}}},
    {'and', {'at_least', 'level', 3}, {'at_least', 'gold', 10}, {'not', {'flag', 'met_smith'}}},
    {'or', {'is', 'time', 'dawn'}, {'is', 'time', 'dusk'}, {'and', {'flag', 'has_key'}, {'flag', 'has_cloak'}}},
    {'and', {'or', {'at_least', 'hp', 80}, {'at_least', 'potions', 2}}, {'not', {'is', 'weather', 'storm'}}},
    {'flag', 'alarm'}
  }
  local eval
  eval = function(rule, state)
    local head = rule[1]
    if head == 'and' or head == 'or' then
      local want = head == 'or'
      for i = 2, #rule do
        if eval(rule[i], state) == want then return want end
      end
      return not want
    end
    if head == 'not' then return not eval(rule[2], state) end
    if head == 'flag' then
      local v = state.flags[rule[2]]
      if v == nil then return false end
      return v
    end
    if head == 'at_least' then return (state.counts[rule[2]] or 0) >= rule[3] end
    return (state.words[rule[2]] or '') == rule[3]
  end
  function more.rules(n)
    local flag_names = {'met_smith', 'has_key', 'alarm', 'has_cloak'}
    local times = {'dawn', 'day', 'dusk', 'night'}
    local skies = {'clear', 'rain', 'storm'}
    local flags = {met_smith = n < 0}
    local counts = {gold = 0, picks = 0, hp = 100, level = 1}
    local words = {time = 'dawn', weather = 'clear'}
    local state = {flags = flags, counts = counts, words = words}
    local seed = 1
    local passed, pattern = 0, 0
    for r = 0, n - 1 do
      seed = (seed * 1103 + 12345) % 65536
      flags[flag_names[seed % 4 + 1]] = seed // 4 % 3 ~= 0
      counts.gold = seed // 16 % 60
      counts.hp = 20 + seed // 32 % 90
      if r % 7 == 0 then counts.picks = r // 7 % 4 end
      if r % 11 == 0 then counts.potions = r // 11 % 3 end
      counts.level = 1 + r // 100 % 6
      words.time = times[r // 3 % 4 + 1]
      words.weather = skies[seed // 1024 % 3 + 1]
      local bits = 0
      for k, rule in ipairs(rules) do
        if eval(rule, state) then
          passed = passed + 1
          bits = bits | 1 << (k - 1)
        end
      end
      pattern = (pattern * 3 + bits) & 16777215
    end
    return (pattern + passed) & 16777215
  end
end

local functions = {count = count, fib = fib, list = list_ops, dict = dict_ops, methods = methods,
                   closures = closures, mandel = mandel, strings = strings, words = words, sort = sort,
                   branches = branches, trees = trees, ktrees = ktrees, exprs = exprs, vecs = vecs,
                   tally = tally, bigrams = bigrams, inventory = inventory, springs = springs,
                   integrate = integrate, circles = circles, actors = actors, pipeline = pipeline,
                   events = events, labels = labels, shapes = shapes, spans = spans, roots = roots,
                   nbody = nbody, taks = taks, units = units, sorts = sorts, timers = timers,
                   forest = forest, chain = chain, wordfreq = wordfreq, memo = memo, pairs = pairs_of,
                   swarm = swarm, inits = inits, regions = regions, descent = descent,
                   particles = particles, machine = machine,
                   ticks = ticks, graph = graph, csv = csv, bfs = bfs,
                   bags = bags, primes = primes, tiles = tiles, options = options, bits = bits,
                   states = states, names = names, life = life, lines = lines, journal = journal,
                   visits = visits, callbacks = callbacks,
                   heap = heap, flood = flood,
                   pages = pages, report = report,
                   tokens = tokens, roster = roster, quests = quests,
                   stats = stats,
                   heat = heat, layers = layers, world = world, paths = paths, ranking = ranking,
                   records = records, hud = hud, steer = steer, aim = aim}
for name, f in pairs(more) do functions[name] = f end
local rounds, warm_ups = tonumber(arg[1]), tonumber(arg[2])
for a = 3, #arg do
  local name, size = string.match(arg[a], "^(%a+):(%d+)$")
  local f, n = functions[name], tonumber(size)
  local best, result = math.huge, nil
  for r = 1, warm_ups do result = f(n) end
  for r = 1, rounds do
    collectgarbage()
    local start = os.clock()
    result = f(n)
    local t = os.clock() - start
    if t < best then best = t end
  end
  print(name .. " " .. string.format("%.6f", best) .. " " .. string.format("%d", result))
end
)";

struct program {
  std::string name;
  std::string function;  // the quillon function
  int size;              // its one argument
};

// Every program's size at scale 1 (fib's argument is lowered separately: fib(n) makes about
// 1.618^n calls).
std::vector<program> programs_of(int scale, const std::string& wanted) {
  const int fib_n = std::max(1, 27 - static_cast<int>(std::lround(std::log(scale) / std::log(1.618))));
  const auto scaled = [scale](int n) { return std::max(1, n / scale); };
  std::vector<program> all = {
      {"count", "count", scaled(10000000)},    {"fib", "fib", fib_n},
      {"list", "list_ops", scaled(1000000)},   {"dict", "dict_ops", scaled(1000000)},
      {"methods", "methods", scaled(1000000)}, {"closures", "closures", scaled(1000000)},
      {"mandel", "mandel", scaled(200)},       {"strings", "strings", scaled(300000)},
      {"words", "words", scaled(1000000)},     {"sort", "sort", scaled(200000)},
      {"branches", "branches", scaled(100000)}, {"trees", "trees", scaled(60)},
      {"ktrees", "ktrees", scaled(60)},       {"exprs", "exprs", scaled(300)},
      {"vecs", "vecs", scaled(1000000)},      {"tally", "tally", scaled(2000)},
      {"bigrams", "bigrams", scaled(1000000)}, {"inventory", "inventory", scaled(30000)},
      {"springs", "springs", scaled(10000)},  {"integrate", "integrate", scaled(5000000)},
      {"circles", "circles", scaled(400)},    {"actors", "actors", scaled(3000)},
      {"pipeline", "pipeline", scaled(1000)}, {"events", "events", scaled(1000000)},
      {"labels", "labels", scaled(5000)},    {"shapes", "shapes", scaled(3000)},
      {"spans", "spans", scaled(60)},         {"roots", "roots", scaled(500000)},
      {"nbody", "nbody", scaled(40000)},     {"taks", "taks", scaled(100)},
      {"units", "units", scaled(20000)},     {"sorts", "sorts", scaled(4000)},
      {"timers", "timers", scaled(200000)},
      {"forest", "forest", scaled(40)},       {"chain", "chain", scaled(2000)},
      {"wordfreq", "wordfreq", scaled(3000)}, {"memo", "memo", scaled(400)},
      {"pairs", "pairs", scaled(1000000)},    {"swarm", "swarm", scaled(2000)},
      {"inits", "inits", scaled(40)},         {"regions", "regions", scaled(60)},
      {"descent", "descent", scaled(3000)},   {"particles", "particles", scaled(2000)},
      {"machine", "machine", scaled(10000)},
      {"ticks", "ticks", scaled(5000)},       {"graph", "graph", scaled(1000)},
      {"csv", "csv", scaled(100000)},        {"bfs", "bfs", scaled(200)},
      {"bags", "bags", scaled(100000)},      {"primes", "primes", scaled(20000)},
      {"tiles", "tiles", scaled(200)},       {"options", "options", scaled(200000)},
      {"bits", "bits", scaled(1000000)},     {"states", "states", scaled(20000)},
      {"names", "names", scaled(300)},       {"life", "life", scaled(100)},
      {"lines", "lines", scaled(300)},      {"journal", "journal", scaled(300)},
      {"visits", "visits", scaled(5000)},    {"callbacks", "callbacks", scaled(200000)},
      {"heap", "heap", scaled(1000)},        {"flood", "flood", scaled(200)},
      {"pages", "pages", scaled(3000)},      {"report", "report", scaled(200000)},
      {"tokens", "tokens", scaled(20000)},   {"roster", "roster", scaled(20000)},
      {"quests", "quests", scaled(100000)},
      {"stats", "stats", scaled(1000000)},
      {"heat", "heat", scaled(1000)},        {"layers", "layers", scaled(30000)},
      {"world", "world", scaled(1000000)},   {"paths", "paths", scaled(6000)},
      {"ranking", "ranking", scaled(300)},   {"records", "records", scaled(20000)},
      {"hud", "hud", scaled(100000)},        {"steer", "steer", scaled(5000)},
      {"aim", "aim", scaled(14000)},
      {"dialogue", "dialogue", scaled(40000)}, {"wheel", "wheel", scaled(50000)},
      {"queue", "queue", scaled(50000)},     {"loot", "loot", scaled(20000)},
      {"embers", "embers", scaled(1000)},    {"sight", "sight", scaled(30000)},
      {"buffs", "buffs", scaled(20000)},
      {"broad", "broad", scaled(400)},       {"format", "format", scaled(40000)},
      {"tweens", "tweens", scaled(40000)},  {"leaders", "leaders", scaled(1000)},
      {"slots", "slots", scaled(5000)},      {"bubbles", "bubbles", scaled(30000)},
      {"stash", "stash", scaled(20000)},     {"questlog", "questlog", scaled(100000)},
      {"satchel", "satchel", scaled(100000)}, {"terrain", "terrain", scaled(300)},
      {"comets", "comets", scaled(3000)},    {"campaign", "campaign", scaled(1000000)},
      {"saves", "saves", scaled(100000)},    {"wards", "wards", scaled(20000)},
      {"calc", "calc", scaled(30000)},       {"behave", "behave", scaled(20000)},
      {"relay", "relay", scaled(300000)},    {"walk", "walk", scaled(2000)},
      {"select", "select", scaled(10000)},
      {"queens", "queens", scaled(600)},    {"quadtree", "quadtree", scaled(300)},
      {"cutscene", "cutscene", scaled(20000)}, {"combos", "combos", scaled(3000)},
      {"scene", "scene", scaled(1500)},      {"drops", "drops", scaled(500000)},
      {"xform", "xform", scaled(2000)},
      {"anim", "anim", scaled(3000)},        {"savefile", "savefile", scaled(5000)},
      {"functors", "functors", scaled(100000)}, {"caves", "caves", scaled(30)},
      {"astar", "astar", scaled(200)},        {"spawner", "spawner", scaled(30000)},
      {"hitboxes", "hitboxes", scaled(2000)}, {"negamax", "negamax", scaled(600)},
      {"deck", "deck", scaled(80000)},
      {"ring", "ring", scaled(200000)},      {"autotile", "autotile", scaled(2000)},
      {"fog", "fog", scaled(30000)},         {"craft", "craft", scaled(100000)},
      {"fixed", "fixed", scaled(50000)},     {"pool", "pool", scaled(30000)},
      {"vm", "vm", scaled(10000)},           {"solve", "solve", scaled(20000)},
      {"zoo", "zoo", scaled(3000)},          {"sheet", "sheet", scaled(100000)},
      {"gear", "gear", scaled(50000)},       {"maze", "maze", scaled(600)},
      {"config", "config", scaled(50000)},   {"sets", "sets", scaled(10000)},
      {"undo", "undo", scaled(300000)},      {"ecs", "ecs", scaled(2000)},
      {"rules", "rules", scaled(100000)},
  };
  if (wanted == "all") return all;
  std::vector<program> out;
  for (program& p : all)
    if (("," + wanted + ",").find("," + p.name + ",") != std::string::npos) out.push_back(p);
  return out;
}

// The allocator settings of both processes (see the header comment).
constexpr int mmap_threshold = 32 << 20;
constexpr long trim_threshold = 1L << 40;
const char* const allocator_tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1099511627776";

struct timing {
  double seconds = 0;
  std::string result;
  bool varies = false;  // quillon: some run's result differed from the first run's
};

class bench_environment : public quillon::environment {
public:
  bench_environment() : environment(qstring("quillon:")) {
    quillon::install_module_loader();
    quillon::define_language_builtins(*this);
  }
  std::string load_module_source(const qstring& name) override {
    if (name.text() != "bench") FENMOOR_THROW(file_not_found(name.text()));
    return quillon_source;
  }
};

// The collector logs every collection, to standard error like the rest of the log; both console
// streams are muted while the programs run.
class muted_output {
public:
  muted_output() : saved_out_(std::cout.rdbuf(&sink_)), saved_err_(std::cerr.rdbuf(&sink_)) {}
  ~muted_output() {
    std::cerr.rdbuf(saved_err_);
    std::cout.rdbuf(saved_out_);
  }

private:
  struct null_buffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  } sink_;
  std::streambuf* saved_out_;
  std::streambuf* saved_err_;
};

// The Lua side: the script written once to a temporary file, each run a child process that times
// the programs it is given itself.
class lua_runner {
public:
  explicit lua_runner(std::string lua) : lua_(std::move(lua)) {
    const int fd = mkstemp(script_);
    if (fd < 0) {
      std::perror("mkstemp");
      return;
    }
    close(fd);
    std::ofstream(script_) << lua_source;
    ready_ = true;
  }
  ~lua_runner() {
    if (ready_) std::remove(script_);
  }
  lua_runner(const lua_runner&) = delete;
  lua_runner& operator=(const lua_runner&) = delete;

  // `rounds` timed runs of each program after `warm_ups` untimed ones.
  std::map<std::string, timing> run(int rounds, int warm_ups, const std::vector<program>& programs) const {
    std::map<std::string, timing> out;
    if (!ready_) return out;
    // Only program names (letters) and sizes reach the command line.
    std::string command = std::string("GLIBC_TUNABLES=") + allocator_tunables + " " + lua_ + " " + script_ + " " + std::to_string(rounds) + " " +
                          std::to_string(warm_ups);
    for (const program& p : programs) command += " " + p.name + ":" + std::to_string(p.size);
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream in(line);
        std::string name;
        timing t;
        if (in >> name >> t.seconds >> t.result) out[name] = t;
      }
      if (pclose(pipe) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
    }
    return out;
  }

private:
  std::string lua_;
  char script_[32] = "/tmp/quillon_vs_lua_XXXXXX";
  bool ready_ = false;
};

// Timed runs of a program per round, in each language (quillon alone, for profiling, runs it once).
constexpr int runs_per_round = 2;

// Runs every program `rounds` times in each language, the two languages taking turns round by
// round (on a shared machine the load changes between rounds, and both sides see the same), and
// keeps each side's best time.
void run_both(int rounds, const std::string& lua, const std::vector<program>& programs,
              std::map<std::string, timing>& q, std::map<std::string, timing>& l) {
  gc_ptr<bench_environment> env = gc_new<bench_environment>();
  env->import_module(qstring("bench"));
  gc_ptr<quillon::global_context> globals = quillon::global_context::make(env);
  // QUILLON_BENCH_LISTING=1 prints the compiled programs (through the C stream stderr, which the
  // muting leaves alone); a comma-separated list of global names
  // (QUILLON_BENCH_LISTING=tak,insertion_sort) prints those.
  if (const char* listing = std::getenv("QUILLON_BENCH_LISTING")) {
    std::vector<std::string> names;
    if (std::string(listing) == "1") {
      for (const program& p : programs) names.push_back(p.function);
    } else {
      std::istringstream in(listing);
      for (std::string name; std::getline(in, name, ',');)
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
          names.push_back(name);
    }
    for (const std::string& name : names)
      std::fprintf(stderr, "%s:\n%s\n", name.c_str(),
                   quillon::evaluate_string(*env, globals, qstring(name.c_str())).to_string().c_str());
  }
  std::optional<lua_runner> lua_side;
  if (lua != "-") lua_side.emplace(lua);
  for (const program& p : programs) {
    const std::string call = p.function + "(" + std::to_string(p.size) + ")";
    timing best{1e300, "", false};
    std::optional<std::string> first_result;
    for (int r = 0; r < rounds; ++r) {
      // Against Lua, each side times the program twice per round, from a collected heap (the Lua
      // side runs collectgarbage() first), and keeps the best: the same number of tries for both,
      // since on a shared machine the best of more tries is the faster. Alone (profiling), quillon
      // runs it once, with nothing else counted.
      for (int run = 0; run < (lua_side ? runs_per_round : 1); ++run) {
        if (lua_side) garbage_collector::get()->collect_full();
        // The processor time of this process, the clock os.clock reads on the Lua side: on a busy
        // machine the time others take the processor away counts for neither language.
        const std::clock_t start = std::clock();
        const quillon::value v = quillon::evaluate_string(*env, globals, qstring(call.c_str()));
        const double t = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        const std::string result = v.to_string();
        if (!first_result) first_result = result;
        const bool varies = best.varies || result != *first_result;
        if (t < best.seconds) best = {t, result, false};
        best.varies = varies;
      }
      if (lua_side) {
        // The child first runs the program once untimed: that run pays for the fresh process's
        // memory, which the quillon side, running on in this process, paid for once.
        for (const auto& [name, t] : lua_side->run(runs_per_round, 1, {p}))
          if (!l.contains(name) || t.seconds < l[name].seconds) l[name] = t;
      }
    }
    q[p.name] = best;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string lua = argc > 2 ? argv[2] : "lua5.4";
  const int scale = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::string wanted = argc > 4 ? argv[4] : "all";
  const std::vector<program> programs = programs_of(scale, wanted);
  std::map<std::string, timing> q, l;
  mallopt(M_MMAP_THRESHOLD, mmap_threshold);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<long>(trim_threshold, INT_MAX)));
  try {
    muted_output quiet;
    auto_init::initialize_all();
    run_both(rounds, lua, programs, q, l);
  } catch (...) {
    log_current_exception();
    return 1;
  }

  std::printf("%-9s %12s %12s %8s  %s\n", "program", "quillon s", "lua s", "ratio", "results");
  bool within_goal = true, all_agree = true;
  double log_sum = 0;
  int measured = 0;
  for (const program& p : programs) {
    const timing& a = q[p.name];
    const char* const varies = a.varies ? " (differs between quillon runs)" : "";
    all_agree = all_agree && !a.varies;
    auto it = l.find(p.name);
    if (it == l.end()) {
      std::printf("%-9s %12.4f %12s %8s  %s (no Lua result)%s\n", p.name.c_str(), a.seconds, "-", "-", a.result.c_str(), varies);
      within_goal = false;
      continue;
    }
    const double ratio = a.seconds / it->second.seconds;
    within_goal = within_goal && ratio <= 2.0;
    log_sum += std::log(ratio);
    ++measured;
    const bool agree = a.result == it->second.result;
    all_agree = all_agree && agree;
    std::printf("%-9s %12.4f %12.4f %8.2f  %s%s%s\n", p.name.c_str(), a.seconds, it->second.seconds, ratio,
                a.result.c_str(), agree ? "" : (" != Lua " + it->second.result).c_str(), varies);
  }
  if (measured > 0) std::printf("%-9s %12s %12s %8.2f\n", "geomean", "", "", std::exp(log_sum / measured));
  std::printf("%s\n", within_goal ? "every program within 2x of Lua" : "some program is slower than 2x Lua");
  if (!all_agree) {
    std::printf("RESULTS DIFFER\n");
    return 2;
  }
  return 0;
}
