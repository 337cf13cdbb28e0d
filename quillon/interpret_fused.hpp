// The cases of execution_context::interpret for the fused instructions: a part of that function's
// body, included once into its dispatch switch after the instructions' own (see interpret.cpp),
// not a header.

// The end of a run whose test is decided: on to `through` when the test holds, else to the jump's
// target.
#define QUILLON_TAKE_TEST(outcome, through, target) \
  do {                                              \
    if (outcome) {                                  \
      ip = (through);                               \
      QUILLON_NEXT_IN;                              \
    }                                               \
    ip = (target);                                  \
    QUILLON_NEXT_FUSED;                             \
  } while (false)

      // --- fused runs (never entered while tracing); operands are read at fixed offsets from ip,
      // which stands just past the fused byte. Each takes its fast way only with int operands and
      // existing locals, else it goes on as the run's first instruction.

#define QUILLON_FUSED_K_CMP_CASES(name)                                                          \
  QUILLON_FUSED_CASE(k_##name)                                                                   \
  QUILLON_FUSED_CASE(k_##name##_and)                                                             \
  QUILLON_FUSED_CASE(k_##name##_or)
      QUILLON_FUSED_CMP(QUILLON_FUSED_K_CMP_CASES)
#undef QUILLON_FUSED_K_CMP_CASES
      QUILLON_FUSED_CASE(ls_aug_get)
      QUILLON_FUSED_CASE(lal_get)
      QUILLON_FUSED_CASE(ll_aug_k)
      QUILLON_FUSED_CASE(ls_get)
      QUILLON_FUSED_CASE(ls_get_pair_jf)
      QUILLON_FUSED_CASE(ls_get_pair)
      QUILLON_FUSED_CASE(l_key_call)
      QUILLON_FUSED_CASE(l_key_call_pop)
      QUILLON_FUSED_CASE(key_set)
      QUILLON_FUSED_CASE(key_set_pop)
      QUILLON_FUSED_CASE(aug_get)
      QUILLON_FUSED_CASE(aug_set)
      QUILLON_FUSED_CASE(aug_set_pop)
      QUILLON_FUSED_CASE(l_key_aug_k)
      QUILLON_FUSED_CASE(ll_key_get_k_key_set_pop)
      QUILLON_FUSED_CASE(lk_set_pop)
      QUILLON_FUSED_CASE(set_pop) {
        // The container runs with a literal or computed key and the comparisons with a number
        // literal, wholly out of line; a run that cannot take its direct form goes on as its
        // first instruction.
        if (const int length = container_quick(*self, *stack, base, *cur, ip, ops[ip - 1])) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        switch (static_cast<op>(bytes[ip - 1])) {
          case op::load_local: goto L_load_local;
          case op::literal: goto L_literal;
          case op::push: goto L_push;
          case op::call: goto L_call;
          default: goto L_swap;
        }
      }
      QUILLON_FUSED_CASE(llk_get) {
        // Item reads by a neighbour's index, out of line, and tested in place where a <cmp>_jf
        // run follows; a read that cannot be done directly goes on as the run's first
        // instruction, its load.
        if (const std::uint8_t next = ops[ip + QUILLON_PAST(llk_get)]; next >= fused_eq_jf && next <= fused_ge_jf) {
          if (const int length = neighbour_test(*stack, base, *cur, ip)) {
            ip += length;
            QUILLON_NEXT_IN;
          }
        } else if (neighbour_read(*stack, base, bytes + ip, *cur)) {
          ip += QUILLON_PAST(llk_get);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(l_get) {
        if (const int length = item_read_run(*self, *stack, base, *cur, ip)) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(key_get) {
        if (const int length = item_read_run(*self, *stack, base, *cur, ip)) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        goto L_literal;
      }

      // A local compared with a local or a number literal, with its jump (the test of a loop or
      // an if) or with the bool pushed; locals that ask an instance's operator method go to it.
#define QUILLON_FUSED_LL_CMP(name)                                                               \
  QUILLON_FUSED_CASE(ll_##name##_jf) {                                                           \
    const std::size_t x = base + u16_at(0), y = base + u16_at(QUILLON_AT(ll_##name##_jf, 1)), n = stack->size(); \
    if (const int outcome = x < n && y < n ? number_compare<op::name>((*stack)[x], (*stack)[y]) : -1; \
        outcome >= 0)                                                                            \
      QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(ll_##name##_jf),                              \
                        static_cast<int>(u16_at(QUILLON_AT(ll_##name##_jf, 3))));                  \
    goto ll_##name##_by_method;                                                                  \
  }                                                                                              \
  QUILLON_FUSED_CASE(ll_##name) {                                                                \
    const std::size_t x = base + u16_at(0), y = base + u16_at(QUILLON_AT(ll_##name, 1)), n = stack->size(); \
    if (const int outcome = x < n && y < n && n < stack->capacity()                              \
                                ? number_compare<op::name>((*stack)[x], (*stack)[y])             \
                                : -1;                                                            \
        outcome >= 0) {                                                                          \
      stack->emplace_back(outcome != 0);                                                         \
      ip += QUILLON_PAST(ll_##name);                                                             \
      QUILLON_NEXT_IN;                                                                           \
    }                                                                                            \
  }                                                                                              \
  ll_##name##_by_method: {                                                                       \
    const std::size_t x = base + u16_at(0), y = base + u16_at(QUILLON_AT(ll_##name, 1)), n = stack->size(); \
    if (x < n && y < n && locals_by_method<op::name>((*stack)[x], (*stack)[y])) {                \
      comparison = op::name;                                                                     \
      goto compare_locals_by_method;                                                             \
    }                                                                                            \
    goto L_load_local;                                                                           \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LL_CMP)
#undef QUILLON_FUSED_LL_CMP

#define QUILLON_FUSED_LK_CMP(name)                                                               \
  QUILLON_FUSED_CASE(lk_##name##_jf) {                                                           \
    const std::size_t x = base + u16_at(0), n = stack->size();                                   \
    if (const int outcome =                                                                      \
            x < n ? literal_compare<op::name>((*stack)[x], literal_at(QUILLON_AT(lk_##name##_jf, 1))) : -1; \
        outcome >= 0)                                                                            \
      QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(lk_##name##_jf),                              \
                        static_cast<int>(u16_at(QUILLON_AT(lk_##name##_jf, 3))));                  \
    goto L_load_local;                                                                           \
  }                                                                                              \
  QUILLON_FUSED_CASE(lk_##name) {                                                                \
    const std::size_t x = base + u16_at(0), n = stack->size();                                   \
    if (const int outcome =                                                                      \
            x < n && n < stack->capacity()                                                       \
                ? literal_compare<op::name>((*stack)[x], literal_at(QUILLON_AT(lk_##name, 1)))   \
                : -1;                                                                            \
        outcome >= 0) {                                                                          \
      stack->emplace_back(outcome != 0);                                                         \
      ip += QUILLON_PAST(lk_##name);                                                             \
      QUILLON_NEXT_IN;                                                                           \
    }                                                                                            \
    goto L_load_local;                                                                           \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_LK_CMP)
#undef QUILLON_FUSED_LK_CMP

      // The arithmetic runs, one row each: the run, its test that the operands exist, the two
      // operands, where the result r goes, and its first instruction, which a run goes on as where
      // number_arith does not compute (operands that are no numbers, a failing int divisor). A
      // counter's int is written over in place.
#define QUILLON_ARITH_RUN(run, name, ready, left, right, place, first)                           \
  QUILLON_FUSED_CASE(run) {                                                                      \
    const std::size_t n = stack->size();                                                         \
    if ((ready) && number_arith<op::name>(left, right, [&](auto r) QUILLON_INLINE { place; })) { \
      ip += QUILLON_PAST(run);                                                                   \
      QUILLON_NEXT_IN;                                                                           \
    }                                                                                            \
    goto L_##first;                                                                              \
  }
// The local of step k of the run, and whether it exists; the literal of step k.
#define QUILLON_LOCAL(run, k) (*stack)[base + u16_at(QUILLON_AT(run, k))]
#define QUILLON_HAS_LOCAL(run, k) (base + u16_at(QUILLON_AT(run, k)) < n)
#define QUILLON_LITERAL(run, k) literal_at(QUILLON_AT(run, k))
#define QUILLON_FUSED_LITERAL_RUNS(name)                                                                      \
  QUILLON_ARITH_RUN(lk_##name, name, QUILLON_HAS_LOCAL(lk_##name, 0), QUILLON_LOCAL(lk_##name, 0),          \
                    QUILLON_LITERAL(lk_##name, 1), stack->emplace_back(r), load_local)                      \
  QUILLON_ARITH_RUN(k_##name, name, n > base, stack->back(), QUILLON_LITERAL(k_##name, 0),                  \
                    set_plain_number(stack->back(), r), literal)
#define QUILLON_FUSED_STORING_RUNS(name)                                                                      \
  QUILLON_ARITH_RUN(lk_##name##_st_pop, name,                                                               \
                    QUILLON_HAS_LOCAL(lk_##name##_st_pop, 0) && QUILLON_HAS_LOCAL(lk_##name##_st_pop, 3),   \
                    QUILLON_LOCAL(lk_##name##_st_pop, 0), QUILLON_LITERAL(lk_##name##_st_pop, 1),           \
                    put_number(QUILLON_LOCAL(lk_##name##_st_pop, 3), r), load_local)                        \
  QUILLON_ARITH_RUN(name##_st_pop, name, n >= 2 && base + u16_at(QUILLON_AT(name##_st_pop, 1)) + 2 < n,     \
                    (*stack)[n - 2], (*stack)[n - 1],                                                       \
                    (pop_without_objects(*stack, 2), put_number(QUILLON_LOCAL(name##_st_pop, 1), r)),      \
                    name)                                                                                   \
  QUILLON_ARITH_RUN(ll_##name, name,                                                                        \
                    QUILLON_HAS_LOCAL(ll_##name, 0) && QUILLON_HAS_LOCAL(ll_##name, 1) && n < stack->capacity(), \
                    QUILLON_LOCAL(ll_##name, 0), QUILLON_LOCAL(ll_##name, 1), stack->emplace_back(r), load_local) \
  QUILLON_ARITH_RUN(l_##name, name, QUILLON_HAS_LOCAL(l_##name, 0) && n > base, stack->back(),              \
                    QUILLON_LOCAL(l_##name, 0), set_plain_number(stack->back(), r), load_local)
      QUILLON_FUSED_ARITH(QUILLON_FUSED_LITERAL_RUNS)
      QUILLON_FUSED_SHIFT(QUILLON_FUSED_LITERAL_RUNS)
      QUILLON_FUSED_ARITH(QUILLON_FUSED_STORING_RUNS)
#undef QUILLON_FUSED_LITERAL_RUNS
#undef QUILLON_FUSED_STORING_RUNS
#undef QUILLON_HAS_LOCAL
#undef QUILLON_LOCAL
#undef QUILLON_LITERAL
#undef QUILLON_ARITH_RUN

#define QUILLON_FUSED_CJF(name)                                                                  \
  QUILLON_FUSED_CASE(name##_jf) {                                                                \
    const std::size_t n = stack->size();                                                         \
    if (const int outcome = n >= base + 2 ? plain_compare<op::name>((*stack)[n - 2], (*stack)[n - 1]) : -1; \
        outcome >= 0) {                                                                          \
      pop_without_objects(*stack, 2);                                                            \
      QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(name##_jf), static_cast<int>(u16_at(QUILLON_AT(name##_jf, 1)))); \
    }                                                                                            \
    goto L_##name;                                                                               \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_CJF)
#undef QUILLON_FUSED_CJF

#define QUILLON_FUSED_MUL(name)                                                                   \
  QUILLON_FUSED_CASE(multiply_##name) {                                                                \
    if (multiply_then_on_stack<op::name>(*stack, base)) {                                         \
      ip += QUILLON_PAST(multiply_##name);                                                        \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_multiply;                                                                              \
  }                                                                                               \
  QUILLON_FUSED_CASE(ll_multiply_##name) {                                                             \
    if (multiply_locals_then_on_stack<op::name>(*stack, base, u16_at(0),                          \
                                                u16_at(QUILLON_AT(ll_multiply_##name, 1)))) {     \
      ip += QUILLON_PAST(ll_multiply_##name);                                                     \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_MUL(add)
      QUILLON_FUSED_MUL(subtract)
#undef QUILLON_FUSED_MUL

      QUILLON_FUSED_CASE(pop_pop) {
        // Both values go where both pops would find one.
        if (stack->size() >= base + 2) {
          stack->pop_back();
          stack->pop_back();
          ip += QUILLON_PAST(pop_pop);
          QUILLON_NEXT_IN;
        }
        goto L_pop;
      }

      // The top stays as the chain's result when it ends the chain (false for &&, true for ||);
      // otherwise it goes and the chain goes on.
#define QUILLON_FUSED_LINK(name, ends_on)                                                         \
  QUILLON_FUSED_CASE(name) {                                                                      \
    if (stack->size() > base && !stack->back().is_invalid()) {                                    \
      if (!stack->back() != (ends_on)) {                                                          \
        ip = chain_end(static_cast<int>(u16_at(QUILLON_AT(name, 1))), ends_on);                   \
        QUILLON_NEXT_FUSED;                                                                       \
      }                                                                                           \
      stack->pop_back();                                                                          \
      ip += QUILLON_PAST(name);                                                                   \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_push;                                                                                  \
  }
      QUILLON_FUSED_LINK(dup_jf_pop, false)
      QUILLON_FUSED_LINK(dup_jt_pop, true)
#undef QUILLON_FUSED_LINK
      QUILLON_FUSED_CASE(pop_iter) {
        if (stack->size() > base) {
          loop_iterator.pop(*stack);
          QUILLON_NEXT_IN;
        }
        goto L_pop;
      }
      QUILLON_FUSED_CASE(pop_j) {
        if (stack->size() > base) {
          stack->pop_back();
          ip = static_cast<int>(u16_at(QUILLON_AT(pop_j, 1)));
          if (ops[ip] == fused_true_jf) ip += 1 + QUILLON_PAST(true_jf);
          QUILLON_NEXT_FUSED;
        }
        goto L_pop;
      }

      QUILLON_FUSED_CASE(set_attr_pop) {
        // As set_attr n; pop for an existing variable of a plain instance, written as
        // class_instance::set_attribute writes it.
        const std::size_t n = stack->size();
        if (n >= base + 2 && !stack->back().is_invalid()) {
          object* const t = (*stack)[n - 2].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance)) {
            if (value* const variable = instance_variable(*t, bytes[ip])) {
              *variable = stack->back();
              stack->pop_back();
              stack->pop_back();
              ip += QUILLON_PAST(set_attr_pop);
              QUILLON_NEXT_IN;
            }
          }
        }
        goto L_set_attr;
      }

      QUILLON_FUSED_CASE(dup_a) {
        // As push; get_attr n when the top holds a plain instance with a valid variable n: the
        // variable pushed above the instance, which is not copied (a.b.c += v).
        const std::size_t n = stack->size();
        if (n > base && n < stack->capacity()) {
          if (const value* const variable = plain_instance_variable(stack->back(), bytes[ip + QUILLON_AT(dup_a, 1)])) {
            stack->emplace_back(*variable);  // no reallocation: the instance stays where it is
            ip += QUILLON_PAST(dup_a);
            QUILLON_NEXT_IN;
          }
        }
        goto L_push;
      }

      QUILLON_FUSED_CASE(l_set)
      QUILLON_FUSED_CASE(l_set_pop) {
        // As load_local k; call op_set_item 2 0 [; pop] taking the call's direct form, with the key
        // read where it stands. An error leaves what the run would: the receiver on top, the
        // position past the call, the call stopped.
        const std::size_t k = base + u16_at(0), n = stack->size();
        if (k < n && n >= base + 2) {
          object* const target = (*stack)[n - 2].object_pointer_inline();
          const value& key = (*stack)[k];
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          // done: a number or bool at an int key of a dict's run of keys counting up, which can
          // neither fail nor run anything.
          bool direct = false, done = false;
          if (type == &typeid(list_object)) {
            list_object& list = static_cast<list_object&>(*target);
            direct = key.is_plain_int() && key.plain_int() >= 0 && static_cast<std::size_t>(key.plain_int()) < list.size();
            // The statement's values dropped: the item exchanged in, the old element and the list
            // released in place (nothing runs for a number or bool put over one).
            if (direct && ops[ip - 1] == fused_l_set_pop) {
              put_element(*self, list.elements()[static_cast<std::uint32_t>(key.plain_int())], stack->back(),
                          (*stack)[n - 2], ip + QUILLON_PAST(l_set));
              stack->pop_back();  // both hold nothing now
              stack->pop_back();
              ip += QUILLON_PAST(l_set_pop);
              QUILLON_NEXT_IN;
            }
          } else if (type == &typeid(dict_object)) {
            done = static_cast<dict_object&>(*target).set_in_run(key, stack->back());
            // The same for a number or bool written in a dict's run, the dict's count dropped in
            // place.
            if (done && ops[ip - 1] == fused_l_set_pop) {
              (*stack)[n - 2].release_inline();
              stack->pop_back();
              stack->pop_back();
              ip += QUILLON_PAST(l_set_pop);
              QUILLON_NEXT_IN;
            }
            direct = !done && !key.is_invalid() && !key.is_object();
          }
          if (direct || done) {
            const bool then_pop = ops[ip - 1] == fused_l_set_pop;
            ip += QUILLON_PAST(l_set);
            if (direct) {
              QUILLON_SYNC();
              self->running = false;
              try {
                if (type == &typeid(list_object))
                  static_cast<list_object&>(*target).elements()[static_cast<std::uint32_t>(key.plain_int())] =
                      stack->back();
                else
                  static_cast<dict_object&>(*target).set_past_run(key, stack->back());
              } catch (...) {
                stack->pop_back();
                throw;
              }
              self->running = true;
            }
            if (then_pop) {
              stack->pop_back();
              stack->pop_back();
              ip += QUILLON_PAST(l_set_pop) - QUILLON_PAST(l_set);
            } else {
              value item(std::move(stack->back()));
              stack->pop_back();
              replace_slot(stack->back(), item);
            }
            break;
          }
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(ll) {
        const std::size_t x = base + u16_at(0), y = base + u16_at(QUILLON_AT(ll, 1)), n = stack->size();
        if (x < n && y < n && n + 2 <= stack->capacity() && !(*stack)[x].is_invalid() &&
            !(*stack)[y].is_invalid()) {
          // Room for both: neither copy moves the elements.
          stack->emplace_back((*stack)[x]);
          stack->emplace_back((*stack)[y]);
          ip += QUILLON_PAST(ll);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      // store_local; pop, and with the jump to the next position after it (st_pop_j).
#define QUILLON_FUSED_SP(name)                                                                    \
  QUILLON_FUSED_CASE(name) {                                                                      \
    const std::size_t target = base + u16_at(0), n = stack->size();                               \
    if (target < n) {                                                                             \
      if (target + 1 != n) (*stack)[target].take_from_dropped(stack->back());                     \
      stack->pop_back();                                                                          \
      ip += QUILLON_PAST(name);                                                                   \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_store_local;                                                                           \
  }
      QUILLON_FUSED_SP(st_pop)
      QUILLON_FUSED_SP(st_pop_j)
#undef QUILLON_FUSED_SP

      // The end of a container run of locals whose call is made out of line by `call`, which
      // answers the call's result: pushed, or dropped by the run's _pop form, past the run.
#define QUILLON_CALL_OUT_OF_LINE(run, call)                                 \
  do {                                                                      \
    const bool then_pop = ops[ip - 1] == fused_##run##_pop;                 \
    ip += QUILLON_PAST(run);                                                \
    QUILLON_SYNC();                                                         \
    value item = (call);                                                    \
    if (then_pop)                                                           \
      ip += QUILLON_PAST(run##_pop) - QUILLON_PAST(run);                    \
    else                                                                    \
      stack->push_back(std::move(item));                                    \
  } while (false)
      QUILLON_FUSED_CASE(ll_call)
      QUILLON_FUSED_CASE(ll_call_pop) {
        // As load_local r; load_local a; call m 1 0 taking the call's direct form. An error leaves
        // what the run would: the receiver on top, the position past the call, the call stopped.
        const std::size_t r = base + u16_at(0), a = base + u16_at(QUILLON_AT(ll_call, 1)), n = stack->size();
        if (r < n && a < n && n < stack->capacity() && !(*stack)[a].is_invalid()) {
          object* const target = (*stack)[r].object_pointer_inline();
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          const int id = cur->identifiers()[bytes[ip + QUILLON_AT(ll_call, 2)]].id();
          const bool is_list = type == &typeid(list_object) && (id == pn::append || id == pn::op_get_item);
          if (is_list && id == pn::op_get_item && (*stack)[a].is_plain_int() &&
              static_cast<std::uint32_t>((*stack)[a].plain_int()) <
                  static_cast<const list_object&>(*target).size()) {
            // An element read by an index in range: a copy, which runs nothing.
            if (ops[ip - 1] == fused_ll_call_pop) {
              ip += QUILLON_PAST(ll_call_pop);
            } else {
              std::ptrdiff_t end = ip + QUILLON_PAST(ll_call);
              stack->emplace_back(*nested_item_at(
                  &static_cast<const list_object&>(*target).elements()[static_cast<std::uint32_t>((*stack)[a].plain_int())],
                  *stack, base, *cur, end), value::counted_inline{});
              ip = end;
            }
            QUILLON_NEXT_IN;
          }
          if (type == &typeid(dict_object) && ops[ip - 1] == fused_ll_call) {
            // An int key the dict's run of keys counting up holds, read the same way; anything else
            // out of line.
            if (const value* const element = id == pn::op_get_item && (*stack)[a].is_plain_int()
                                                 ? static_cast<const dict_object&>(*target).find_in_run((*stack)[a].plain_int())
                                                 : nullptr) {
              int end = ip + QUILLON_PAST(ll_call);
              stack->emplace_back(*nested_item_at(element, *stack, base, *cur, end), value::counted_inline{});
              ip = end;
              QUILLON_NEXT_IN;
            }
            if (const int length = id == pn::op_get_item ? dict_read_by_local(*stack, base, *cur, ip)
                                                         : dict_query_by_local(*stack, base, *cur, ip, id)) {
              ip += length;
              QUILLON_NEXT_IN;
            }
          }
          if (is_list || (type == &typeid(dict_object) &&
                          (id == pn::op_get_item || id == pn::contains || id == pn::get_default))) {
            QUILLON_CALL_OUT_OF_LINE(ll_call, call_with_local_argument(*self, *stack, r, id, a));
            break;
          }
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(lll_set)
      QUILLON_FUSED_CASE(lll_set_pop) {
        // As load_local r; load_local v; load_local k; call op_set_item 2 0: the key is the
        // last value pushed, the item the one before. Errors as above.
        const std::size_t r = base + u16_at(0), v = base + u16_at(QUILLON_AT(lll_set, 1)),
                          k = base + u16_at(QUILLON_AT(lll_set, 2)), n = stack->size();
        if (r < n && v < n && k < n && n < stack->capacity() && !(*stack)[v].is_invalid() &&
            !(*stack)[k].is_invalid()) {
          object* const target = (*stack)[r].object_pointer_inline();
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          // A list element replaced by an index in range, or a dict entry set. The old element's
          // release may run a finalizer, and a dict key's methods may run scripts.
          const bool in_list = type == &typeid(list_object) && (*stack)[k].is_plain_int() &&
                               static_cast<std::uint32_t>((*stack)[k].plain_int()) <
                                   static_cast<const list_object&>(*target).size();
          // A number or bool put over a number or bool in a list (a row of a table worked out cell
          // by cell), or at an int key of a dict's run of keys counting up: nothing is released,
          // nothing can run or fail.
          const value& item = (*stack)[v];
          bool written = false;
          if (in_list) {
            value& slot = static_cast<list_object&>(*target).elements()[static_cast<std::uint32_t>((*stack)[k].plain_int())];
            if (!slot.is_object() && !slot.is_qstring() && !item.is_object() && !item.is_qstring()) {
              slot = item;
              written = true;
            }
          } else if (type == &typeid(dict_object)) {
            written = static_cast<dict_object&>(*target).set_in_run((*stack)[k], item);
          }
          if (written) {
            if (ops[ip - 1] == fused_lll_set_pop) {
              ip += QUILLON_PAST(lll_set_pop);
              QUILLON_NEXT_IN;
            }
            stack->emplace_back(item);  // no reallocation (room was checked): the item stays put
            ip += QUILLON_PAST(lll_set);
            QUILLON_NEXT_IN;
          }
          if (in_list || type == &typeid(dict_object)) {
            QUILLON_CALL_OUT_OF_LINE(lll_set, set_item_from_locals(*self, *stack, r, k, v));
            break;
          }
        }
        goto L_load_local;
      }
#undef QUILLON_CALL_OUT_OF_LINE

      // A jump back to the head of a loop, an ll_<cmp>_jf or lk_<cmp>_jf run at `head`, with the
      // head's test: decided here, on past the head or to its jump's target; else on at the head.
      // QUILLON_HEAD_AT: the operand of step k of the head's run (one further from its first byte
      // than from ip in its own case), added to the pointer term by term: an int sum first costs a
      // sign extension in the loop.
#define QUILLON_HEAD_AT(run, k) (bytes + head + 1 + QUILLON_AT(run, k))
#define QUILLON_JUMP_BACK_TEST(outcome, run)                                                     \
  if ((outcome) >= 0)                                                                            \
    QUILLON_TAKE_TEST(outcome, head + 1 + QUILLON_PAST(run), little_endian_u16(QUILLON_HEAD_AT(run, 3))); \
  ip = (head);                                                                                   \
  QUILLON_NEXT_IN
#define QUILLON_FUSED_JUMP_BACK(name)                                                            \
  QUILLON_FUSED_CASE(j_ll_##name##_jf) {                                                         \
    const int head = static_cast<int>(u16_at(0));                                                \
    const std::size_t x = base + little_endian_u16(QUILLON_HEAD_AT(ll_##name##_jf, 0));          \
    const std::size_t y = base + little_endian_u16(QUILLON_HEAD_AT(ll_##name##_jf, 1)), n = stack->size(); \
    const int outcome = x < n && y < n ? number_compare<op::name>((*stack)[x], (*stack)[y]) : -1; \
    QUILLON_JUMP_BACK_TEST(outcome, ll_##name##_jf);                                             \
  }                                                                                              \
  QUILLON_FUSED_CASE(j_lk_##name##_jf) {                                                         \
    const int head = static_cast<int>(u16_at(0));                                                \
    const std::size_t x = base + little_endian_u16(QUILLON_HEAD_AT(lk_##name##_jf, 0)), n = stack->size(); \
    const value& k = cur->values()[little_endian_u16(QUILLON_HEAD_AT(lk_##name##_jf, 1))]; \
    const int outcome = x < n ? literal_compare<op::name>((*stack)[x], k) : -1;                  \
    QUILLON_JUMP_BACK_TEST(outcome, lk_##name##_jf);                                             \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_JUMP_BACK)
#undef QUILLON_FUSED_JUMP_BACK
#undef QUILLON_JUMP_BACK_TEST
#undef QUILLON_HEAD_AT

#define QUILLON_FUSED_GCALL(name)                                                                \
  QUILLON_FUSED_CASE(glk_##name##_call_fn) {                                                       \
    const std::size_t g = u16_at(0), x = base + u16_at(QUILLON_AT(glk_##name##_call_fn, 1)), n = stack->size(); \
    global_context* const globals = self->globals.get();                                         \
    if (follow && globals && g < globals->values.size() && x < n && (*stack)[x].is_plain_int() && \
        int_rule_applies<op::name>((*stack)[x].plain_int(), int_literal_at(QUILLON_AT(glk_##name##_call_fn, 2)))) { \
      const value& callee = globals->values[g];                                                  \
      object* const target = callee.object_pointer_inline();                                     \
      if (target && &typeid(*target) == &typeid(function)) {                                     \
        global_call_argument =                                                                   \
            int_arith<op::name>((*stack)[x].to_int(), int_literal_at(QUILLON_AT(glk_##name##_call_fn, 2))); \
        global_callee = &callee;                                                                 \
        goto global_call;                                                                        \
      }                                                                                          \
    }                                                                                            \
    goto L_load_global;                                                                          \
  }
      QUILLON_FUSED_ARITH(QUILLON_FUSED_GCALL)
#undef QUILLON_FUSED_GCALL
      // The call of the glk_<arith>_call_fn runs once the run has computed its argument: one copy of
      // the frame's entry for all of them.
      global_call: {
        const function& f = static_cast<const function&>(*global_callee->object_pointer_inline());
        const std::size_t n = stack->size();
        stack->push_back(*global_callee);
        stack->push_back(value(global_call_argument));
        if (f.body() && bindable(f, 1, n + 2)) {
          ip += QUILLON_PAST(glk_add_call_fn);
          enter_light_frame(f, 1, n + 2);
          QUILLON_NEXT_IN;
        }
        stack->pop_back();
        stack->pop_back();
        goto L_load_global;
      }

      QUILLON_FUSED_CASE(l_ll_call) {
        if (ops[ip + QUILLON_PAST(l_ll_call)] == fused_get && ops[ip + QUILLON_STEP(l_ll_call, 1)] == fused_ll_call) {
          if (const int length = keyed_read(*stack, base, *cur, ip)) {
            ip += length;
            QUILLON_NEXT_IN;
          }
        }
        const std::size_t x = base + u16_at(0), n = stack->size();
        if (x < n && n + 1 < stack->capacity() && !(*stack)[x].is_invalid()) {
          // s + c[k]: an element of a list by an int index in range, or of a dict by an int key its
          // run holds, read with the load in one step, as ll_call reads it.
          const std::size_t r = base + u16_at(QUILLON_AT(l_ll_call, 1)), k = base + u16_at(QUILLON_AT(l_ll_call, 2));
          const object* const target = r < n ? (*stack)[r].object_pointer_inline() : nullptr;
          if (target && k < n && (*stack)[k].is_plain_int() && ops[ip + QUILLON_STEP(l_ll_call, 1)] == fused_ll_call &&
              cur->identifiers()[bytes[ip + QUILLON_AT(l_ll_call, 3)]].id() == pn::op_get_item) {
            const std::int32_t i = (*stack)[k].plain_int();
            const value* element = nullptr;
            if (&typeid(*target) == &typeid(list_object)) {
              const list_object& list = static_cast<const list_object&>(*target);
              if (static_cast<std::uint32_t>(i) < list.size()) element = &list.elements()[static_cast<std::uint32_t>(i)];
            } else if (&typeid(*target) == &typeid(dict_object)) {
              element = static_cast<const dict_object&>(*target).find_in_run(i);
            }
            if (element) {
              stack->emplace_back((*stack)[x]);
              int end = ip + QUILLON_PAST(l_ll_call);
              stack->emplace_back(*nested_item_at(element, *stack, base, *cur, end), value::counted_inline{});
              ip = end;
              QUILLON_NEXT_IN;
            }
          }
          // Room for this value and the call run's: neither push moves the elements.
          stack->emplace_back((*stack)[x]);
          ip += QUILLON_STEP(l_ll_call, 1);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(la) {
        // The usual read (this.x, o.y) on its own, without l_dup_a's tests of which run it is, and
        // the reads of a chain after it (h.kit.weapon) in place.
        const std::size_t x = base + u16_at(0), n = stack->size();
        if (x < n && n < stack->capacity()) [[likely]] {
          const value& v = (*stack)[x];
          if (const value* const variable = plain_instance_variable(v, bytes[ip + QUILLON_AT(la, 1)])) {
            ip += QUILLON_PAST(la);
            stack->emplace_back(*attribute_chain_at(variable, *cur, ip));
            QUILLON_NEXT_IN;
          }
          if (const std::int64_t count = list_size_read(v, bytes[ip + QUILLON_AT(la, 1)]); count >= 0) {
            stack->emplace_back(static_cast<std::int32_t>(count));
            ip += QUILLON_PAST(la);
            QUILLON_NEXT_IN;
          }
          goto L_load_local;
        }
        goto la_or_l_dup_a;
      }
      QUILLON_FUSED_CASE(l_dup_a) {
        // The statement a.n <arith>= v (see variable_update), out of line.
        if (const std::uint8_t next = ops[ip + QUILLON_PAST(l_dup_a)];
            (next >= fused_k_add && next <= fused_k_mod) || (next >= fused_l_add && next <= fused_l_mod)) {
          if (const int length = variable_update(*stack, base, *cur, static_cast<int>(ip))) {
            ip += length;
            QUILLON_NEXT_IN;
          }
        }
      }
      la_or_l_dup_a: {
        // As load_local a; [push;] get_attr n when local a holds a plain instance with a valid
        // variable n, read as class_instance::get_attribute reads it.
        const std::size_t x = base + u16_at(0), n = stack->size();
        const bool keep = ops[ip - 1] == fused_l_dup_a;
        const int name_at = keep ? QUILLON_AT(l_dup_a, 2) : QUILLON_AT(la, 1);
        const int end = keep ? QUILLON_PAST(l_dup_a) : QUILLON_PAST(la);
        if (x < n && n + 1 < stack->capacity()) [[likely]] {
          object* const t = (*stack)[x].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance)) {
            if (const value* const variable = plain_instance_variable((*stack)[x], bytes[ip + name_at])) {
              // Room for both: neither copy moves the elements.
              if (keep) stack->emplace_back((*stack)[x]);
              stack->emplace_back(*variable);
              ip += end;
              QUILLON_NEXT_IN;
            }
          } else if (const std::int64_t count = list_size_read((*stack)[x], bytes[ip + name_at]); count >= 0) {
            if (keep) stack->emplace_back((*stack)[x]);
            stack->emplace_back(static_cast<std::int32_t>(count));
            ip += end;
            QUILLON_NEXT_IN;
          }
        } else if (x < n) [[unlikely]] {
          // A stack one short of the room: grown here, since the unfused instructions, which
          // fit, never grow it, and the run would take their way at every step.
          stack->reserve(2 * stack->capacity());
        }
        goto L_load_local;
      }

      // A string local against a string literal: interned, so the same entry is the same text.
#define QUILLON_FUSED_LS(name)                                                                    \
  QUILLON_FUSED_CASE(ls_##name##_jf) {                                                            \
    const std::size_t x = base + u16_at(0);                                                       \
    if (x < stack->size() && (*stack)[x].is_qstring()) {                                          \
      if (((*stack)[x].plain_qstring() == literal_at(QUILLON_AT(ls_##name##_jf, 1)).plain_qstring()) == \
          (op::name == op::eq)) {                                                                 \
        ip += QUILLON_PAST(ls_##name##_jf);                                                       \
        QUILLON_NEXT_IN;                                                                          \
      }                                                                                           \
      ip = static_cast<int>(u16_at(QUILLON_AT(ls_##name##_jf, 3)));                               \
      QUILLON_NEXT_FUSED;                                                                         \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }                                                                                               \
  QUILLON_FUSED_CASE(ls_##name) {                                                                 \
    const std::size_t x = base + u16_at(0), n = stack->size();                                    \
    if (x < n && n < stack->capacity() && (*stack)[x].is_qstring()) {                             \
      stack->emplace_back(((*stack)[x].plain_qstring() == literal_at(QUILLON_AT(ls_##name, 1)).plain_qstring()) == \
                          (op::name == op::eq));                                                  \
      ip += QUILLON_PAST(ls_##name);                                                              \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_LS(eq)
      QUILLON_FUSED_LS(ne)
#undef QUILLON_FUSED_LS

      // A link of a && (or ||) chain: a false (true) result is the chain's, any other goes on.
#define QUILLON_FUSED_LS_LINK(name, chain, ends_on)                                               \
  QUILLON_FUSED_CASE(ls_##name##_##chain) {                                                       \
    const std::size_t x = base + u16_at(0), n = stack->size();                                    \
    if (x < n && n < stack->capacity() && (*stack)[x].is_qstring()) {                             \
      const bool r = ((*stack)[x].plain_qstring() ==                                              \
                      literal_at(QUILLON_AT(ls_##name##_##chain, 1)).plain_qstring()) == (op::name == op::eq); \
      if (r != ends_on) {                                                                         \
        ip += QUILLON_PAST(ls_##name##_##chain);                                                  \
        QUILLON_NEXT_IN;                                                                          \
      }                                                                                           \
      const int t = static_cast<int>(u16_at(QUILLON_AT(ls_##name##_##chain, 4)));                 \
      if (ops[t] == fused_jf) {                                                                   \
        ip = r ? t + 1 + QUILLON_PAST(jf) : static_cast<int>(little_endian_u16(bytes + t + 1));   \
        QUILLON_NEXT_FUSED;                                                                       \
      }                                                                                           \
      stack->emplace_back(r);                                                                     \
      ip = t;                                                                                     \
      QUILLON_NEXT_FUSED;                                                                         \
    }                                                                                             \
    goto L_load_local;                                                                            \
  }
      QUILLON_FUSED_LS_LINK(eq, and, false)
      QUILLON_FUSED_LS_LINK(ne, and, false)
      QUILLON_FUSED_LS_LINK(eq, or, true)
      QUILLON_FUSED_LS_LINK(ne, or, true)
#undef QUILLON_FUSED_LS_LINK

      // The same with the string computed (an attribute, an item): the string on top goes.
#define QUILLON_FUSED_KS(name)                                                                    \
  QUILLON_FUSED_CASE(s_##name##_jf) {                                                            \
    if (stack->size() > base && stack->back().is_qstring()) {                                     \
      const bool outcome = (stack->back().plain_qstring() == literal_at(0).plain_qstring()) ==    \
                           (op::name == op::eq);                                                  \
      stack->pop_back();                                                                          \
      QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(s_##name##_jf),                                    \
                        static_cast<int>(u16_at(QUILLON_AT(s_##name##_jf, 2))));                      \
    }                                                                                             \
    goto L_literal;                                                                               \
  }                                                                                               \
  QUILLON_FUSED_CASE(s_##name) {                                                                 \
    if (stack->size() > base && stack->back().is_qstring()) {                                     \
      stack->back().replace_string((stack->back().plain_qstring() == literal_at(0).plain_qstring()) == \
                                   (op::name == op::eq));                                         \
      ip += QUILLON_PAST(s_##name);                                                               \
      QUILLON_NEXT_IN;                                                                            \
    }                                                                                             \
    goto L_literal;                                                                               \
  }
      QUILLON_FUSED_KS(eq)
      QUILLON_FUSED_KS(ne)
#undef QUILLON_FUSED_KS

      QUILLON_FUSED_CASE(true_jf) {
        ip += QUILLON_PAST(true_jf);
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(j_true_jf) {
        ip = static_cast<int>(u16_at(0)) + 1 + QUILLON_PAST(true_jf);
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(j_ret) {
        ip = static_cast<int>(u16_at(0)) + 1;
        goto L_ret;
      }

      QUILLON_FUSED_CASE(l) {
        const std::size_t x = base + u16_at(0), n = stack->size();
        if (x < n && n < stack->capacity() && !(*stack)[x].is_invalid()) {
          // No reallocation: the element stays where it is while it is copied.
          stack->emplace_back((*stack)[x]);
          ip += QUILLON_PAST(l);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(lit) {
        stack->push_back(cur->values()[u16_at(0)]);
        ip += QUILLON_PAST(lit);
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(j) {
        ip = static_cast<int>(u16_at(0));
        QUILLON_NEXT_IN;
      }
      QUILLON_FUSED_CASE(jf)
      QUILLON_FUSED_CASE(jt) {
        // A bool or int on top goes without releasing anything.
        if (stack->size() > base && (stack->back().is_bool() || stack->back().is_int())) {
          const bool jump = !stack->back() == (ops[ip - 1] == fused_jf);
          pop_plain(*stack);
          ip = jump ? static_cast<int>(u16_at(0)) : ip + QUILLON_PAST(jf);
          QUILLON_NEXT_IN;
        }
        if (ops[ip - 1] == fused_jf) goto L_jump_if_false;
        goto L_jump_if_true;
      }


      QUILLON_FUSED_CASE(l_st_pop) {
        // One local assigned to another: the copy goes straight into place.
        const std::size_t x = base + u16_at(0), target = base + u16_at(QUILLON_AT(l_st_pop, 1)), n = stack->size();
        if (x < n && target < n && !(*stack)[x].is_invalid()) {
          if (x != target) (*stack)[target] = (*stack)[x];
          ip += QUILLON_PAST(l_st_pop);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(l_lit_l_call) {
        // As load_local r; literal f; load_local k; call get_default 2 0 taking the call's direct
        // form: the dict and the key are read where they stand (a key that runs no scripts), and
        // the entry or the fallback is pushed. An error leaves what the run would: the receiver
        // on top, the position past the call, the call stopped.
        const std::size_t r = base + u16_at(0), k = base + u16_at(QUILLON_AT(l_lit_l_call, 2)), n = stack->size();
        if (r < n && k < n && n < stack->capacity() && !(*stack)[k].is_invalid() && !(*stack)[k].is_object()) {
          object* const target = (*stack)[r].object_pointer_inline();
          if (target && &typeid(*target) == &typeid(dict_object)) {
            const value& fallback = literal_at(QUILLON_AT(l_lit_l_call, 1));
            ip += QUILLON_PAST(l_lit_l_call);
            QUILLON_SYNC();
            value item;
            try {
              self->running = false;
              item = static_cast<const dict_object&>(*target).lookup((*stack)[k]);
              self->running = true;
            } catch (...) {
              value receiver((*stack)[r]);
              stack->push_back(std::move(receiver));
              throw;
            }
            if (item.is_invalid())
              stack->push_back(fallback);
            else
              stack->push_back(std::move(item));
            break;
          }
        }
        goto L_load_local;
      }

#define QUILLON_FUSED_K_JF(name)                                                                 \
  QUILLON_FUSED_CASE(k_##name##_jf) {                                                            \
    if (const int outcome = stack->size() > base ? literal_compare<op::name>(stack->back(), literal_at(0)) : -1; \
        outcome >= 0) {                                                                          \
      /* A number goes without releasing anything; tested against null, any value may hold one. */ \
      if (literal_at(0).is_null_object())                                                        \
        stack->pop_back();                                                                       \
      else                                                                                       \
        pop_plain(*stack);                                                                       \
      QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(k_##name##_jf),                                    \
                        static_cast<int>(u16_at(QUILLON_AT(k_##name##_jf, 2))));                      \
    }                                                                                            \
    goto L_literal;                                                                              \
  }
      QUILLON_FUSED_CMP(QUILLON_FUSED_K_JF)
#undef QUILLON_FUSED_K_JF

      QUILLON_FUSED_CASE(add_join) {
        if (two_numbers_in_place(std::integral_constant<op, op::add>())) QUILLON_NEXT;
        QUILLON_SYNC();
        // A string joined with a string or an int, as add joins them, kept as a partial for the
        // chain's next add; anything else is add's.
        if (qstring* const a = joinable_left()) {
          const value& b = stack->back();
          if (b.is_qstring())
            append_to_partial(*a, b.plain_qstring());
          else
            append_to_partial(*a, b.plain_int());
          stack->pop_back();
          break;
        }
        goto L_add;
      }
      QUILLON_FUSED_CASE(l_ret) {
        // As load_local a; ret from a light frame: the local is copied into the result's place
        // (where the function or receiver stood, below the frame's locals), and the caller goes on.
        // While an initializer runs, ret's own way keeps the instance as the answer.
        const std::size_t x = base + u16_at(0);
        if (!frames.empty() && frames.constructing == 0 && x < stack->size() && !(*stack)[x].is_invalid()) {
          ip += QUILLON_PAST(l_ret);
          QUILLON_SYNC();
          self->running = false;
          value r((*stack)[x]);
          while (stack->size() > base) stack->pop_back();
          replace_slot(stack->back(), r);
          goto light_return;
        }
        goto L_load_local;
      }

      QUILLON_FUSED_CASE(call_n) {
        // A call with plain positional arguments only, whose operands the build found inside the
        // code: the call instruction after its operand reading.
        call_name = &cur->identifiers()[bytes[ip]];
        call_counts[0] = bytes[ip + 1];
        call_counts[1] = 0;
        ip += QUILLON_PAST(call_n);
        QUILLON_SYNC();
        if (call_counts[0] >= stack->size() - base) fail_call_underflow();
        goto call_checked;
      }

      QUILLON_FUSED_CASE(call_fn) {
        // The call of a script function under the driver, as the call instruction's direct form
        // takes it; anything else goes the call instruction's way.
        const std::size_t positional = bytes[ip + 1];
        const std::size_t n = stack->size();
        if (follow && positional < n - base) {
          object* const target = (*stack)[n - 1 - positional].object_pointer_inline();
          if (target && &typeid(*target) == &typeid(function)) {
            const function& f = static_cast<const function&>(*target);
            if (f.body() && bindable(f, positional, n)) {
              ip += QUILLON_PAST(call_fn);
              enter_light_frame(f, positional, n);
              QUILLON_NEXT_IN;
            }
          }
        }
        goto L_call;
      }

      QUILLON_FUSED_CASE(get) {
        // An element of a list read by an int index in range, as the call's direct form reads it:
        // copied first, since the list may go with the receiver it replaces, which is released
        // last. Anything else is the call as call_n takes it.
        const std::size_t n = stack->size();
        if (n >= base + 2) {
          const value& index = (*stack)[n - 1];
          object* const target = (*stack)[n - 2].object_pointer_inline();
          if (target && index.is_plain_int() && &typeid(*target) == &typeid(list_object) &&
              static_cast<std::uint32_t>(index.plain_int()) < static_cast<const list_object&>(*target).size()) {
            std::ptrdiff_t end = ip + QUILLON_PAST(get);
            const value* const element = nested_item_at(
                &static_cast<const list_object&>(*target).elements()[static_cast<std::uint32_t>(index.plain_int())],
                *stack, base, *cur, end);
            ip = end;
            QUILLON_SYNC();
            {
              // A tracked object (a record in a list) copied and the list released without a call.
              value item(*element, value::counted_inline{});
              stack->pop_back();
              stack->back().swap(item);
              item.release_inline();
            }
            QUILLON_NEXT_IN;
          }
          if (target && &typeid(*target) == &typeid(dict_object)) {
            if (const int length = dict_item_read(*self, *stack, base, *cur, ip)) {
              ip += length;
              break;
            }
          }
        }
        goto L_call_n;
      }
      QUILLON_FUSED_CASE(join_st_pop) {
        // add; store_local x; pop growing a line in x (see code::grows_local_at); anything else
        // is add_st_pop's.
        // (A short left operand is add_st_pop's without the call: see join_into_local.)
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_qstring() &&
                                                 (*stack)[n - 2].plain_qstring().text().size() >= 8 &&
                                                 join_into_local(*stack, base, bytes, size, *cur, ip)) {
          ip += QUILLON_PAST(join_st_pop);
          QUILLON_NEXT_IN;
        }
        goto L_add_st_pop;
      }
      QUILLON_FUSED_CASE(l_raw) {
        // load_local of a local a line is grown in, whose copy is next joined as an add's left
        // operand (see code::grows_local_at): a partial goes on as it is.
        if (load_as_it_is(*stack, base, bytes, ip)) {
          ip += QUILLON_PAST(l_raw);
          QUILLON_NEXT_IN;
        }
        goto L_l;
      }

      QUILLON_FUSED_CASE(cmp_return) {
        // The first position of the code a comparison's operator method returned to (see
        // comparison_return_code). In a light frame, the caller's frame below takes the answer:
        // [a, r] (or [a, b, a, r] for <= and >=) become the comparison's answer, a bool or an int
        // at once, anything else by settle_comparison.
        if (!frames.empty()) {
          const comparison_return kind = comparison_return_of(*cur);
          return_to_caller();
          if (const value& r = stack->back(); kind != comparison_return::or_equal && (r.is_bool() || r.is_int())) [[likely]] {
            const bool answer = r.to_bool() != (kind == comparison_return::negated);
            pop_plain(*stack);
            // The left operand (mostly the instance) released inline, as a copy of it was at the call.
            stack->back().release_inline();
            stack->back().set_plain_bool(answer);
            QUILLON_NEXT;
          }
          QUILLON_SYNC();
          if (settle_comparison(*stack, kind)) break;
          // a <= b or a >= b goes on to a == b.
          comparison = op::eq;
          if (self->compare_on_stack(*stack, base, op::eq)) break;
          goto compare_by_method;
        }
        // A context (the frames became contexts while the method ran): the answer is made a bool
        // first, an error carrying the caller as the value operator's would, and the code runs on.
        if (stack->size() > base) {
          value& answer = stack->back();
          try {
            answer.validate();
            answer = value(answer.to_bool());
          } catch (boost::exception& e) {
            if (self->chained && !boost::get_error_info<execution_context_info>(e))
              e << execution_context_info(self->chained);
            throw;
          }
        }
        goto L_literal;
      }

      // The reads and tests of rules kept in lists (see fused_ops.def, lk_get and after).
      QUILLON_FUSED_CASE(lk_get) {
        // An element of a list by a constant index in range, copied here, and the reads that
        // follow it made in place (m[0][2], a matrix's cell: see nested_item); anything else (a
        // dict, an index out of range) as l_key_call.
        const std::size_t r = base + u16_at(0), n = stack->size();
        object* const t = r < n && n < stack->capacity() ? (*stack)[r].object_pointer_inline() : nullptr;
        if (t && &typeid(*t) == &typeid(list_object)) {
          const auto& elements = static_cast<const list_object&>(*t).elements();
          const auto i = static_cast<std::uint32_t>(int_literal_at(QUILLON_AT(lk_get, 1)));
          if (i < elements.size()) {
            // No reallocation (room was checked): the element stays put.
            std::ptrdiff_t end = ip + QUILLON_PAST(lk_get);
            stack->emplace_back(*nested_item_at(&elements[i], *stack, base, *cur, end), value::counted_inline{});
            ip = end;
            QUILLON_NEXT_IN;
          }
        }
        if (const int length = container_quick(*self, *stack, base, *cur, ip, fused_l_key_call)) {
          ip += length;
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(l_lk_get) {
        // A comparison of the two that follows, made without pushing them; else the load, then the
        // lk_get run (unless that was taken back to its instructions since).
        if (ops[ip + QUILLON_STEP(l_lk_get, 1)] == fused_lk_get && tests_local_element(ops, ip + QUILLON_PAST(l_lk_get))) {
          if (const int length = local_element_test(*stack, base, *cur, ip)) {
            ip += length;
            QUILLON_NEXT_FUSED;
          }
        }
        const std::size_t a = base + u16_at(0), n = stack->size();
        if (ops[ip + QUILLON_STEP(l_lk_get, 1)] == fused_lk_get && a < n && n + 1 < stack->capacity() &&
            !(*stack)[a].is_invalid()) {
          // Room for this value and the read's: neither push moves the elements.
          stack->emplace_back((*stack)[a]);
          ip += QUILLON_AT(l_lk_get, 1);
          goto L_lk_get;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(l_cmp_jf) {
        // The computed number on top (the left operand) and the local go; the test takes the jump.
        // Two strings are compared out of line, the local staying where it is.
        const std::size_t b = base + u16_at(0), n = stack->size();
        if (const int outcome = b < n && n > base ? number_compare_by(bytes[ip + QUILLON_STEP(l_cmp_jf, 1)],
                                                                      stack->back(), (*stack)[b])
                                                  : -1;
            outcome >= 0) {
          pop_plain(*stack);
          QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(l_cmp_jf), static_cast<int>(u16_at(QUILLON_AT(l_cmp_jf, 2))));
        }
        if (const int outcome = b < n && n > base ? text_compare_by(bytes[ip + QUILLON_STEP(l_cmp_jf, 1)],
                                                                    stack->back(), (*stack)[b])
                                                  : -1;
            outcome >= 0) {
          stack->pop_back();
          QUILLON_TAKE_TEST(outcome, ip + QUILLON_PAST(l_cmp_jf), static_cast<int>(u16_at(QUILLON_AT(l_cmp_jf, 2))));
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(l_cmp_and)
      QUILLON_FUSED_CASE(l_cmp_or) {
        // A result that ends the chain (false for &&, true for ||) takes the number's place and goes
        // to the chain's end as dup_jf_pop's would; otherwise the number goes and the chain goes on
        // past the link's pop.
        static_assert(QUILLON_PAST(l_cmp_and) == QUILLON_PAST(l_cmp_or) &&
                      QUILLON_AT(l_cmp_and, 3) == QUILLON_AT(l_cmp_or, 3));
        const std::size_t b = base + u16_at(0), n = stack->size();
        if (const int outcome = b < n && n > base ? number_compare_by(bytes[ip + QUILLON_STEP(l_cmp_and, 1)],
                                                                      stack->back(), (*stack)[b])
                                                  : -1;
            outcome >= 0) {
          const bool ends_on = ops[ip - 1] == fused_l_cmp_or;
          if ((outcome != 0) == ends_on) {
            stack->back().set_plain_bool(ends_on);
            ip = chain_end(static_cast<int>(u16_at(QUILLON_AT(l_cmp_and, 3))), ends_on);
            QUILLON_NEXT_FUSED;
          }
          pop_plain(*stack);
          ip += QUILLON_PAST(l_cmp_and);
          QUILLON_NEXT_IN;
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(lk_cmp_and)
      QUILLON_FUSED_CASE(lk_cmp_or) {
        // As l_cmp_and with both operands read in place: only a result that ends the chain is
        // pushed, as the link's push leaves it.
        static_assert(QUILLON_PAST(lk_cmp_and) == QUILLON_PAST(lk_cmp_or) &&
                      QUILLON_AT(lk_cmp_and, 4) == QUILLON_AT(lk_cmp_or, 4));
        const std::size_t a = base + u16_at(0), k = u16_at(QUILLON_AT(lk_cmp_and, 1)), n = stack->size();
        const bool local = bytes[ip + QUILLON_STEP(lk_cmp_and, 1)] == static_cast<std::uint8_t>(op::load_local);
        if (a < n && (!local || base + k < n) && n < stack->capacity()) {
          const value& right = local ? (*stack)[base + k] : cur->values()[k];
          if (const int outcome = number_compare_by(bytes[ip + QUILLON_STEP(lk_cmp_and, 2)], (*stack)[a], right);
              outcome >= 0) {
            const bool ends_on = ops[ip - 1] == fused_lk_cmp_or;
            if ((outcome != 0) == ends_on) {
              stack->emplace_back(ends_on);
              ip = chain_end(static_cast<int>(u16_at(QUILLON_AT(lk_cmp_and, 4))), ends_on);
              QUILLON_NEXT_FUSED;
            }
            ip += QUILLON_PAST(lk_cmp_and);
            QUILLON_NEXT_IN;
          }
        }
        goto L_load_local;
      }
      QUILLON_FUSED_CASE(cmp_and)
      QUILLON_FUSED_CASE(cmp_or) {
        // Out of line: in the loop, its comparisons of two computed values made every other case
        // dearer.
        if (const int length = computed_link(*stack, base, *cur, ip)) {
          ip += length;
          QUILLON_NEXT_FUSED;
        }
        switch (static_cast<op>(bytes[ip - 1])) {
          case op::eq: goto L_eq;
          case op::ne: goto L_ne;
          case op::lt: goto L_lt;
          case op::le: goto L_le;
          case op::gt: goto L_gt;
          default: goto L_ge;
        }
      }
