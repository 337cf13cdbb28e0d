// The cases of execution_context::interpret for the instructions themselves: a part of that
// function's body, included once into its dispatch switch (see interpret.cpp), not a header.

      QUILLON_CASE(add) {
        if (two_numbers_in_place(std::integral_constant<op, op::add>())) QUILLON_NEXT;
        QUILLON_SYNC();
        // A string joined with a string or an int, as the value operator joins them, without
        // its general way: names and keys built by scripts.
        if (qstring* const a = joinable_left()) {
          const value& b = stack->back();
          if (a->is_partial()) {
            // The last add of a chain (see add_join).
            if (b.is_qstring())
              finish_partial(*a, b.plain_qstring());
            else
              finish_partial(*a, b.plain_int());
            stack->pop_back();
            break;
          }
          value joined(b.is_qstring() ? *a + b.plain_qstring() : joined_with_decimal(*a, b.plain_int()));
          stack->pop_back();
          stack->back().swap(joined);
          break;
        }
        if (self->arith_on_stack(*stack, base, op::add)) break;
        goto script_operator;
      }
      QUILLON_CASE(subtract) {
        if (two_numbers_in_place(std::integral_constant<op, op::subtract>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::subtract)) break;
        goto script_operator;
      }
      QUILLON_CASE(multiply) {
        if (two_numbers_in_place(std::integral_constant<op, op::multiply>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::multiply)) break;
        goto script_operator;
      }
      QUILLON_CASE(divide) {
        // Int division floors; the divisors that fail (0, and -1 under the smallest int) are
        // left to the value operator, which raises the error.
        if (two_numbers_in_place(std::integral_constant<op, op::divide>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::divide)) break;
        goto script_operator;
      }
      QUILLON_CASE(mod) {
        // The remainder of the floored division, which takes the divisor's sign (computed with
        // wrapping, so that -1 under the smallest int gives 0). A divisor of 0 is left to the
        // value operator, which raises the error.
        if (two_numbers_in_place(std::integral_constant<op, op::mod>())) QUILLON_NEXT;
        QUILLON_SYNC();
        if (self->arith_on_stack(*stack, base, op::mod)) break;
        goto script_operator;
      }
      QUILLON_CASE(bit_or) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_or>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() |= b;
        break;
      }
      QUILLON_CASE(bit_and) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_and>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() &= b;
        break;
      }
      QUILLON_CASE(bit_xor) {
        if (two_numbers_in_place(std::integral_constant<op, op::bit_xor>())) QUILLON_NEXT;
        QUILLON_SYNC();
        const value b = pop_();
        top_() ^= b;
        break;
      }
      // Two ints are shifted in place, by the value operators' rules (the count taken modulo 32,
      // >> arithmetic); anything else goes to those operators.
      QUILLON_CASE(left_shift) {
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_plain_int() &&
                                                 (*stack)[n - 1].is_plain_int()) {
          const std::int32_t x = (*stack)[n - 2].plain_int();
          const std::int32_t y = (*stack)[n - 1].plain_int();
          stack->pop_back();
          stack->back().set_plain_int(int_arith<op::left_shift>(x, y));
          QUILLON_NEXT;
        }
        QUILLON_SYNC();
        const value b = pop_();
        top_() <<= b;
        break;
      }
      QUILLON_CASE(right_shift) {
        if (const std::size_t n = stack->size(); n >= base + 2 && (*stack)[n - 2].is_plain_int() &&
                                                 (*stack)[n - 1].is_plain_int()) {
          const std::int32_t x = (*stack)[n - 2].plain_int();
          const std::int32_t y = (*stack)[n - 1].plain_int();
          stack->pop_back();
          stack->back().set_plain_int(int_arith<op::right_shift>(x, y));
          QUILLON_NEXT;
        }
        QUILLON_SYNC();
        const value b = pop_();
        top_() >>= b;
        break;
      }

#define QUILLON_COMPARISON(name)                          \
  QUILLON_CASE(name) {                                    \
    if (const std::size_t n = stack->size(); n >= base + 2) { \
      if (const int outcome = number_compare<op::name>((*stack)[n - 2], (*stack)[n - 1]); outcome >= 0) { \
        bool_result(outcome != 0);                        \
        QUILLON_NEXT;                                     \
      }                                                   \
    }                                                     \
    QUILLON_SYNC();                                       \
    /* An order asked of an instance goes to its method at once; == and != test identity first. */ \
    if (const std::size_t n = stack->size(); op::name != op::eq && op::name != op::ne && n >= base + 2 && \
                                             asks_script_instance<op::name>((*stack)[n - 2], (*stack)[n - 1])) \
      goto script_comparison;                             \
    if (self->compare_on_stack(*stack, base, op::name)) break; \
    goto script_comparison;                               \
  }
      QUILLON_FUSED_CMP(QUILLON_COMPARISON)
#undef QUILLON_COMPARISON

      QUILLON_CASE(negate) {
        QUILLON_SYNC();
        value r = -top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(invert) {
        QUILLON_SYNC();
        value r = ~top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(bool_not) {
        QUILLON_SYNC();
        const bool r = !top_();
        top_() = value(r);
        break;
      }
      QUILLON_CASE(incr) QUILLON_SYNC(); ++top_(); break;
      QUILLON_CASE(decr) QUILLON_SYNC(); --top_(); break;

      QUILLON_CASE(call) {
        // The three operand bytes, read one by one (with the readers' edge rules) only near the
        // end of the code.
        std::uint8_t a, b;
        const qstring* name_pointer;
        if (ip >= 0 && ip + 3 <= size) [[likely]] {
          const std::uint8_t index = bytes[ip];
          if (index >= cur->identifiers().size()) [[unlikely]] {
            self->instruction_pointer = ip + 1;
            code::fail_identifier_index();
          }
          name_pointer = &cur->identifiers()[index];
          a = bytes[ip + 1];
          b = bytes[ip + 2];
          ip += 3;
        } else {
          name_pointer = &read_identifier();
          a = read_count();
          b = read_count();
        }
        call_name = name_pointer;
        call_counts[0] = a;
        call_counts[1] = b;
        QUILLON_SYNC();
        // The receiver must remain below the arguments.
        if (static_cast<std::size_t>((a & 0x7F) + (b & 0x7F) + (a >> 7) + (b >> 7)) >= stack->size() - base)
          fail_call_underflow();
      call_checked: {
        const qstring& name = *call_name;
        const std::size_t positional = call_counts[0] & 0x7F;
        const std::size_t keywords = call_counts[1] & 0x7F;
        const bool star = (call_counts[0] & 0x80) != 0;
        const bool double_star = (call_counts[1] & 0x80) != 0;

        // Direct forms of the most frequent calls: script functions called with positional
        // arguments, and item access and appends on the built-in containers. They do what the
        // general path does without building an argument list or going through call_method.
        // Only for plain calls (no keywords, no spreads), and not while tracing, whose log lines
        // the general path writes.
        if (keywords == 0 && !star && !double_star && !self->debug_flag) {
          const std::size_t n = stack->size();
          object* target = (*stack)[n - 1 - positional].object_pointer_inline();
          if (target) {
            // Addresses compared, as in context_of: a miss only takes the general path.
            const std::type_info* const type = &typeid(*target);
            const int id = name.id();
            if (type == &typeid(function) && id == pn::op_call) {
              // A script function: a callee context with the arguments bound (the call pops its
              // arguments in reverse, so argument i is the i-th value below the top), chained
              // to this one. An invalid argument or default takes the general path, which fails
              // the way binding fails.
              const function& f = static_cast<const function&>(*target);
              const bool can_bind = bindable(f, positional, n);
              if (can_bind && follow && f.body()) {
                enter_light_frame(f, positional, n);
                QUILLON_NEXT;
              }
              if (can_bind) {
                self->instruction_pointer = ip;
                gc_ptr<execution_context> callee = bound_callee_context(*self, *stack, f, positional);
                // The receiver stays; the callee's return replaces it.
                self->running = false;
                if (!follow) {
                  callee->chained = gc_ptr<execution_context>(self);
                  result = value(object_ptr(callee));
                  goto handover;
                }
                // The driver's reference to this context passes to the callee's chain, and the
                // driver goes on with the callee.
                callee->chained.swap(*follow);
                follow->swap(callee);
                self = follow->get();
                goto start_frame;
              }
            } else if (type == &typeid(native_function) && id == pn::op_call &&
                       static_cast<const native_function&>(*target).ignores_context()) {
              // A builtin (a list or dict literal, vec, abs ...) reads only its arguments and needs
              // no calling context: it is called as the constant folder calls it, without one, so
              // light frames stay light. The rest is the general path's.
              const native_function_pointer callee = static_cast<const native_function&>(*target).function();
              if (callee == &list_fn) {
                // A list literal: the elements move from the stack into the new list (the first
                // argument is the top), without an argument list in between.
                self->running = false;
                value made = list_of_arguments(*stack, positional);
                self->running = true;
                stack->back().swap(made);
                break;
              }
              const object_ptr receiver(target);
              self->running = false;
              value answer = call_context_free_builtin(*stack, positional, callee);
              if (answer.is_invalid() || context_of(answer)) [[unlikely]] {
                materialize();
                result = std::move(answer);
                goto handover;
              }
              self->running = true;
              stack->back() = std::move(answer);
              break;
            } else if (type == &typeid(class_instance)) {
              // A script method of a plain instance: what call_bound_method does (the function
              // called with the instance before the arguments) in a light frame.
              const class_object* const cls = static_cast<const class_instance&>(*target).get_class().get();
              if (follow && cls) {
                code::site_cache& cache = cur->site_caches()[&name - cur->identifiers().data()];
                const code::site_cache::way* const w = cache.find(cls->stamp());
                const object* const method = w ? w->method : resolve_method(cache, *cls, name);
                if (method) {
                  const function& f = static_cast<const function&>(*method);
                  // The receiver stands for the instance in the test: both are the instance.
                  if (f.body() && bindable(f, positional + 1, n)) {
                    // The instance goes on top as the first argument, since the call pops
                    // arguments in reverse. When the method's code leaves its first local where it
                    // stands, the instance moves there and the receiver's slot keeps null, which
                    // the result replaces: the stack holds the instance exactly as long as the
                    // receiver would, and no count of it is taken or given back. Otherwise the
                    // instance is copied and the receiver keeps it. Nothing with a destructor may
                    // be in scope where the dispatch jumps on: a computed goto leaves scopes
                    // without running destructors.
                    const bool moves = f.parameter_count() != 0 && f.body()->keeps_first_local();
                    if (moves) [[likely]] {
                      stack->emplace_back(value::null_object_tag());
                      (*stack)[n - 1 - positional].swap(stack->back());
                    } else {
                      stack->push_back(value((*stack)[n - 1 - positional]));
                    }
                    {
                      gc_ptr<code> body = f.body();
                      enter_light_frame(f, positional + 1, n + 1);
                      frames.back().callee_code.swap(body);
                    }
                    frames.back().in_receiver = moves;
                    QUILLON_NEXT;
                  }
                }
              }
            } else if (type == &typeid(list_object)) {
              if (positional == 1 && id == pn::op_get_item) {
                const value& index = stack->back();
                const list_object& list = static_cast<const list_object&>(*target);
                if (index.is_plain_int() && static_cast<std::uint32_t>(index.plain_int()) < list.size()) {
                  // Copied first: the list may go with the receiver it replaces. The receiver
                  // is exchanged for the element and released last.
                  value item(list.elements()[static_cast<std::uint32_t>(index.plain_int())]);
                  stack->pop_back();
                  stack->back().swap(item);
                  break;
                }
              }
              if (positional == 1 && (id == pn::op_get_item || id == pn::append)) {
                const object_ptr receiver(target);
                const value argument(std::move(stack->back()));
                stack->pop_back();
                list_object& list = static_cast<list_object&>(*target);
                // Cleared as around any call: an error leaves the context stopped inside the call.
                self->running = false;
                if (id == pn::append) {
                  list.append(argument);
                  stack->back() = null_object();
                } else {
                  value item = list.get_item(argument);
                  stack->back() = std::move(item);
                }
                self->running = true;
                break;
              }
              if (positional == 0 && (id == pn::pop || id == pn::empty)) {
                // Neither runs a script or fails, so light frames stay light (a list made fresh
                // and emptied with pop, a stack worked with pop).
                list_pop_or_empty(stack->back(), static_cast<list_object&>(*target), id == pn::pop);
                break;
              }
              if (positional == 2 && id == pn::op_set_item) {
                if (value* const slot = static_cast<list_object&>(*target).item_at(stack->back())) {
                  // An int index in range: the element is replaced in place while the receiver
                  // below still holds the list, and the item then takes the receiver's place.
                  self->running = false;
                  *slot = (*stack)[n - 2];
                  self->running = true;
                  stack->pop_back();
                  value item(std::move(stack->back()));
                  stack->pop_back();
                  replace_slot(stack->back(), item);
                  break;
                }
                const object_ptr receiver(target);
                // The call pops its arguments in reverse: the last one pushed is the index.
                const value index(std::move(stack->back()));
                stack->pop_back();
                value item(std::move(stack->back()));
                stack->pop_back();
                self->running = false;
                static_cast<list_object&>(*target).set_item(index, item);
                self->running = true;
                stack->back() = std::move(item);
                break;
              }
            } else if (type == &typeid(dict_object)) {
              if ((positional == 1 || positional == 2) && id == pn::get_default) {
                dict_object& dict = static_cast<dict_object&>(*target);
                // The key is the last one pushed; the fallback (null when not given) below it.
                const value key(std::move(stack->back()));
                stack->pop_back();
                value fallback = null_object();
                if (positional == 2) {
                  fallback = std::move(stack->back());
                  stack->pop_back();
                }
                // As for the lookups below: an object key's methods run scripts.
                const bool runs_scripts = key.is_object();
                const object_ptr receiver(runs_scripts ? target : nullptr);
                self->running = false;
                value answer = dict.lookup(key);
                self->running = true;
                if (answer.is_invalid()) answer = std::move(fallback);
                if (runs_scripts) {
                  self->instruction_pointer = ip;
                  self->set(answer);
                } else {
                  replace_slot(stack->back(), answer);
                }
                break;
              }
              const bool lookup_call = positional == 1 && (id == pn::op_get_item || id == pn::contains);
              if (lookup_call || (positional == 2 && id == pn::op_set_item)) {
                dict_object& dict = static_cast<dict_object&>(*target);
                // The call pops its arguments in reverse: the last one pushed is the key.
                const value key(std::move(stack->back()));
                stack->pop_back();
                // An object key's methods run scripts, which may drop every other reference to
                // the dict or change this stack: the dict is held meanwhile, and the answer is
                // written through the checked set.
                const bool runs_scripts = key.is_object();
                const object_ptr receiver(runs_scripts ? target : nullptr);
                value answer;
                self->running = false;
                if (!lookup_call) {
                  answer = std::move(stack->back());
                  stack->pop_back();
                  dict.set(key, answer);
                } else if (id == pn::contains) {
                  answer = value(!dict.lookup(key).is_invalid());
                } else {
                  answer = dict.lookup(key);
                  if (answer.is_invalid()) dict_object::fail_missing_key();
                }
                self->running = true;
                if (runs_scripts) {
                  self->instruction_pointer = ip;
                  self->set(answer);
                } else {
                  replace_slot(stack->back(), answer);
                }
                break;
              }
            }
          }
        }

        // Calling a script class. One whose instances need nothing but their variables and the
        // keyword arguments is instantiated right here: each keyword argument moves into its
        // variable's slot (the last of a repeated name wins, unknown names are dropped, as the
        // general path binds them), without an argument list. An invalid argument, or an
        // identifier outside the code, takes the general path, which fails as binding fails.
        // One whose only addition is a script "op_init" is made the same way, and "op_init" then
        // runs in a light frame with the new instance as the call's result. Any other script
        // class reaches the calling context only for its globals (to run "op_init" to
        // completion), so light frames need not become contexts for it.
        bool context_free = false;
        if (!star && !double_star && !self->debug_flag) {
          const std::size_t n = stack->size();
          const std::size_t receiver_at = n - 1 - positional - keywords;
          object* const target = (*stack)[receiver_at].object_pointer_inline();
          // A script function, or a script method of a plain instance, called with keyword
          // arguments: bound here and entered as a light frame, as positional calls are above.
          if (follow && keywords > 0 && target && ip >= 0 && ip + static_cast<int>(keywords) <= size) [[unlikely]] {
            if (const function* const callee = bind_keyword_call(*cur, ip, *stack, name, positional, keywords)) {
              bound_callee = callee;
              bound_kind = &typeid(*target) == &typeid(function) ? bound_function : bound_method;
              goto enter_bound_callee;
            }
          }
          // A builtin that reads only its arguments runs without the calling frame becoming a
          // context (an error it raises turns the frames into contexts as any failing instruction
          // does).
          if (target && &typeid(*target) == &typeid(native_function) &&
              static_cast<const native_function&>(*target).ignores_context())
            context_free = true;
          if (target && &typeid(*target) == &typeid(class_object) && name.id() == pn::op_call) {
            context_free = true;
            class_object& cls = static_cast<class_object&>(*target);
            // A script "op_init" runs in a light frame, as a method would, with the instance in the
            // receiver's slot, where it stays as the call's result.
            const object* const init = follow && cls.constructs_beyond_variables() ? cls.initializer() : nullptr;
            const function* const initializer =
                init && &typeid(*init) == &typeid(function) && static_cast<const function*>(init)->body()
                    ? static_cast<const function*>(init)
                    : nullptr;
            bool plain = (!cls.constructs_beyond_variables() || initializer) && ip >= 0 &&
                         ip + static_cast<int>(keywords) <= size;
            for (std::size_t k = 0; k < keywords && plain; ++k)
              plain = bytes[ip + static_cast<int>(k)] < cur->identifiers().size() && !(*stack)[n - 1 - positional - k].is_invalid();
            const code::keyword_plan* const init_plan =
                plain && initializer ? initializer_plan_at(*cur, ip, *initializer, positional, keywords) : nullptr;
            if (initializer) plain = init_plan && init_plan->usable && all_valid(stack->data() + n, positional);
            if (plain) {
              self->running = false;
              gc_ptr<class_instance> made = cls.instantiate();
              self->running = true;
              const instance_layout& layout = *made->layout();
              for (std::size_t k = 0; k < keywords; ++k) {
                // The slot of each keyword is learnt at its identifier, as attribute reads learn
                // it, under the layout's stamp ("class", which reads never take from a slot,
                // is looked up each time).
                const std::size_t id = bytes[ip + static_cast<int>(k)];
                const qstring& keyword = cur->identifiers()[id];
                code::site_cache& cache = cur->site_caches()[id];
                const code::site_cache::way* const w = cache.find(layout.stamp());
                const int slot = w && keyword.id() != pn::class_ ? static_cast<int>(w->slot)
                                 : keyword.id() == pn::class_   ? layout.slot_of(keyword)
                                                                : resolve_slot(cache, layout, keyword);
                // "op_init" receives the keyword arguments too.
                if (slot >= 0) {
                  if (initializer)
                    made->slots()[slot] = (*stack)[n - 1 - positional - k];
                  else
                    made->slots()[slot].swap((*stack)[n - 1 - positional - k]);
                }
              }
              if (initializer) {
                {
                  value instance(object_ptr(std::move(made)));
                  (*stack)[n - 1 - positional - keywords].swap(instance);
                }
                bind_initializer_by_plan(*initializer, *init_plan, *stack, positional + keywords, n);
                bound_callee = initializer;
                bound_kind = bound_initializer;
                goto enter_bound_callee;
              } else {
                ip += static_cast<int>(keywords);
                QUILLON_SYNC();
                for (std::size_t i = 0; i < positional + keywords; ++i) stack->pop_back();
                value instance(object_ptr(std::move(made)));
                stack->back().swap(instance);
                break;
              }
            }
          }
        }

        // The callee receives the calling context: from here on it must exist.
        if (!frames.empty() && !context_free) materialize();
        argument_list args;
        for (std::size_t i = 0; i < positional; ++i) {
          args.push_back(std::move(stack->back()));
          stack->pop_back();
        }
        if (star) expand_star(args, pop_());
        for (std::size_t i = 0; i < keywords; ++i) {
          const qstring& keyword = read_identifier();
          args.named(keyword) = pop_();
        }
        QUILLON_SYNC();
        if (double_star) expand_double_star(args, pop_());

        self->running = false;
        const object_ptr receiver = top_().to_non_null_object_ptr();
        // The callee may look at (or keep) this context: it sees where the call stands.
        self->instruction_pointer = ip;
        value answer = receiver->call_method(gc_ptr<execution_context>(self), name, args);
        if (self->debug_flag) log(log_level::trc, "Function returned %s", answer.to_string());
        // A callee context to run (the receiver stays; the callee's return replaces it), or a
        // suspension (the receiver stays as the call's result when the context is resumed).
        if (answer.is_invalid() || context_of(answer)) {
          materialize();
          result = std::move(answer);
          goto handover;
        }
        ip = self->instruction_pointer;
        self->running = true;
        self->set(answer);
        break;
      }
      }

      QUILLON_CASE(get_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // A variable of a plain instance, read as class_instance::get_attribute reads it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(class_instance) && !self->debug_flag) {
          const value* const variable = instance_variable(*t, &name - cur->identifiers().data());
          if (variable && !variable->is_invalid()) {
            {
              value attribute(*variable);  // copied first: the instance may go with the top
              replace_slot(stack->back(), attribute);
            }
            QUILLON_NEXT;
          }
        }
        // The size of a list, as list_object::get_attribute answers it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_object) && !self->debug_flag && name.id() == pn::size) {
          const std::size_t count = static_cast<const list_object&>(*t).size();
          if (count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            stack->back().replace_with(value(static_cast<std::int32_t>(count)));
            QUILLON_NEXT;
          }
        }
        const object_ptr target = top_().to_non_null_object_ptr();
        if (self->debug_flag) log(log_level::trc, "Getting attr '%s' of '%s'", name, top_().to_string());
        value attribute = target->get_attribute(name);
        top_() = std::move(attribute);
        break;
      }
      QUILLON_CASE(literal) {
        const std::uint16_t index = read_u16();
        if (index >= cur->values().size()) [[unlikely]] {
          QUILLON_SYNC();
          code::fail_literal_index();
        }
        const value& v = cur->values()[index];
        if (v.is_invalid()) [[unlikely]] {
          QUILLON_SYNC();
          v.validate();
        }
        stack->push_back(v);
        QUILLON_NEXT;
      }
      QUILLON_CASE(pop)
        if (stack->size() <= base) [[unlikely]] {
          QUILLON_SYNC();
          self->fail_underflow();
        }
        stack->pop_back();
        QUILLON_NEXT;
      QUILLON_CASE(push) push_(value(top_())); QUILLON_NEXT;
      QUILLON_CASE(push_context)
        push_(self->globals ? value(object_ptr(self->globals)) : null_object());
        break;
      QUILLON_CASE(swap) {
        const std::uint16_t n = read_u16();
        if (n == 0 || n >= stack->size() - base) {
          QUILLON_SYNC();
          fail("op::swap: out of range");
        }
        std::swap((*stack)[stack->size() - 1], (*stack)[stack->size() - 1 - n]);
        break;
      }
      QUILLON_CASE(jump) ip = read_u16(); QUILLON_NEXT_JUMPED;
      QUILLON_CASE(jump_if_true) {
        const std::uint16_t target = read_u16();
        if (!!pop_()) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(jump_if_false) {
        const std::uint16_t target = read_u16();
        const bool jump = !top_();
        stack->pop_back();
        if (jump) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(ret) {
        QUILLON_SYNC();
        self->running = false;
        if (!frames.empty()) {
          // From a light frame: the result replaces the function below the callee's locals, and
          // the caller goes on.
          value r = pop_();
          while (stack->size() > base) stack->pop_back();
          // The function is released last: a plain result takes its place inline, a string or
          // object is exchanged for it.
          if (frames.constructing != 0 && keeps_receiver(frames.back())) [[unlikely]] {
            --frames.constructing;
            frames.back().instruction_pointer = resume_position(frames.back());
          } else {
            replace_slot(stack->back(), r);
          }
          goto light_return;
        }
        if (self->debug_flag) log(log_level::trc, "Returning (chained=%s)", bracketed(self->chained));
        if (follow) {
          execution_context* const caller = self->chained.get();
          if (caller && !caller->stack.empty() && !caller->debug_flag) {
            // The return as the driver would take it: the result replaces the receiver on top of
            // the caller's stack, this context becomes a spare when nothing else holds it, and
            // the caller goes on here.
            caller->stack.back() = pop_();
            self->instruction_pointer = ip;
            gc_ptr<execution_context>& current = *follow;
            if (may_keep(*self)) {
              gc_ptr<execution_context> next;
              next.swap(self->chained);
              keep_emptied(current);
              // Unless the pool took it, this context goes with next (its chain is already empty).
              current.swap(next);
            } else {
              current = self->chained;
            }
            self = current.get();
            goto start_frame;
          }
        }
        result = self->return_value(pop_());
        goto handover;
      }
      QUILLON_CASE(set_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // An existing variable of a plain instance, written as class_instance::set_attribute
        // writes it; the instance stays held by the stack meanwhile, and the value takes its place.
        if (const std::size_t n = stack->size(); n >= base + 2 && !self->debug_flag) {
          object* const t = (*stack)[n - 2].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance) && !stack->back().is_invalid()) {
            if (value* const variable = instance_variable(*t, &name - cur->identifiers().data())) {
              *variable = stack->back();
              replace_slot((*stack)[n - 2], stack->back());
              stack->pop_back();
              break;
            }
          }
        }
        value v = pop_();
        const value target = pop_();
        target.to_non_null_object_ptr()->set_attribute(name, v);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(iter) {
        QUILLON_SYNC();
        const object_ptr target = top_().to_non_null_object_ptr();
        value iterator = target->iter();
        top_() = std::move(iterator);
        break;
      }
      QUILLON_CASE(next) {
        const std::uint16_t target = read_u16();
        QUILLON_SYNC();
        // A list's iterator, stepped as list_iterator::next steps it: copying an element runs no
        // script, so the iterator needs no hold of its own meanwhile.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_iterator) && stack->size() < stack->capacity()) {
          list_iterator& iterator = static_cast<list_iterator&>(*t);
          const list_object* const list = iterator.list().get();
          const std::int32_t position = iterator.position();
          if (list && position >= 0 && static_cast<std::size_t>(position) < list->size()) {
            const value& element = list->elements()[static_cast<std::size_t>(position)];
            if (!element.is_invalid()) {
              iterator.step();
              stack->emplace_back(element);  // no reallocation: the element stays where it is
              QUILLON_NEXT;
            }
          } else {
            ip = target;
            QUILLON_NEXT;
          }
        }
        const object_ptr iterator = top_().to_non_null_object_ptr();
        value element = iterator->next();
        if (element.is_invalid())
          ip = target;
        else
          push_(std::move(element));
        break;
      }
      case end_of_stream_byte: QUILLON_LABEL(end_of_stream) goto finish;
      QUILLON_CASE(load_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        const value_vector& table = global_table_of().values;
        // Copied straight into place when the stack has room (the global stays where it is): the
        // load of every named function a script calls.
        if (index < table.size() && stack->size() < stack->capacity() && !table[index].is_invalid()) [[likely]] {
          stack->emplace_back(table[index]);
          QUILLON_NEXT;
        }
        value v = table.at(index);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(store_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        global_context& g = global_table_of();
        // Assigned in place when the variable exists and a value stands above the frame's locals
        // (a module's state written by its functions); anything else fails below as it did.
        if (index < g.values.size() && stack->size() > base) [[likely]] {
          g.values[index] = stack->back();
          QUILLON_NEXT;
        }
        value v = value(top_());
        g.values.at(index) = std::move(v);
        break;
      }
      QUILLON_CASE(load_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size() && stack->size() < stack->capacity()) [[likely]] {
          // No reallocation: the element stays where it is while it is copied.
          const value& v = (*stack)[index];
          if (v.is_invalid()) [[unlikely]] {
            QUILLON_SYNC();
            v.validate();
          }
          stack->emplace_back(v);
        } else {
          QUILLON_SYNC();
          value v = stack->at(index);
          push_(std::move(v));
        }
        if (self->debug_flag) log(log_level::trc, "Loaded local variable: %s", stack->back().to_string());
        QUILLON_NEXT;
      }
      QUILLON_CASE(store_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size()) [[likely]] {
          (*stack)[index] = stack->back();
        } else {
          QUILLON_SYNC();
          value v = value(top_());
          stack->at(index) = std::move(v);
        }
        QUILLON_NEXT;
      }
      QUILLON_CASE(async) {
        // The instruction reads its operand and pops its values through the context.
        if (!frames.empty()) materialize();
        self->instruction_pointer = ip;
        self->async_instruction(*held);
        ip = self->instruction_pointer;
        break;
      }
