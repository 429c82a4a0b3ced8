#ifndef OAK_CALLBACKS_H
#define OAK_CALLBACKS_H

// oak::callbacks_t: an ordered list of observer pointers. The list does not
// own its observers. add, remove and dup lock the list's mutex; a
// notification copies the list under the mutex and calls every observer of
// the copy without it, on the notifying thread, so observers may add or
// remove observers while being notified (the notification under way keeps
// its copy).
//
// Broken invariants end the process: adding a listed observer, removing an
// unlisted one, and (unless AllowNonEmpty) destroying a list that is not
// empty.

#include <oak/debug.h>
#include <algorithm>
#include <mutex>
#include <vector>

namespace oak
{
	template <typename T, bool AllowNonEmpty = false>
	struct callbacks_t
	{
		callbacks_t () = default;
		callbacks_t (callbacks_t const&) = delete;
		callbacks_t& operator= (callbacks_t const&) = delete;

		~callbacks_t ()
		{
			OAK_ASSERT(_callbacks.empty() || AllowNonEmpty);
		}

		void add (T* callback)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			OAK_ASSERTF(std::find(_callbacks.begin(), _callbacks.end(), callback) == _callbacks.end(), "%p", (void*)callback);
			_callbacks.push_back(callback);
		}

		void remove (T* callback)
		{
			std::lock_guard<std::mutex> lock(_mutex);
			auto it = std::find(_callbacks.begin(), _callbacks.end(), callback);
			OAK_ASSERTF(std::find(_callbacks.begin(), _callbacks.end(), callback) != _callbacks.end(), "%p", (void*)callback);
			_callbacks.erase(it);
		}

		std::vector<T*> dup () const
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _callbacks;
		}

		template <typename F, typename... Args>
		void operator() (F f, Args&&... args)
		{
			for(T* callback : dup())
				(callback->*f)(args...);
		}

		bool empty () const
		{
			std::lock_guard<std::mutex> lock(_mutex);
			return _callbacks.empty();
		}

	private:
		std::vector<T*> _callbacks;
		mutable std::mutex _mutex;
	};

} /* oak */

#endif /* end of include guard: OAK_CALLBACKS_H */
