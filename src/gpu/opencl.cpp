// The OpenCL renderer: binding, start-up, kernel build, row loop, read-back
// and release.
#include "gpu/opencl.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/args.hpp"
#include "engine/draw.hpp"
#include "engine/pass_inline.hpp"
#include "gpu/formula.hpp"
#include "host/output.hpp"

namespace {

// ---- information queries ------------------------------------------------------

enum class Ty { str, u32, u64, size, boolean, sizes };
struct InfoKey {
  const char* key;
  cl_uint param;
  Ty ty;
};

constexpr InfoKey kDeviceKeys[] = {
    {"name", CL_DEVICE_NAME, Ty::str},
    {"vendor", CL_DEVICE_VENDOR, Ty::str},
    {"version", CL_DEVICE_VERSION, Ty::str},
    {"driver_version", CL_DRIVER_VERSION, Ty::str},
    {"profile", CL_DEVICE_PROFILE, Ty::str},
    {"opencl_c_version", CL_DEVICE_OPENCL_C_VERSION, Ty::str},
    {"extensions", CL_DEVICE_EXTENSIONS, Ty::str},
    {"type", CL_DEVICE_TYPE, Ty::u64},
    {"vendor_id", CL_DEVICE_VENDOR_ID, Ty::u32},
    {"max_compute_units", CL_DEVICE_MAX_COMPUTE_UNITS, Ty::u32},
    {"max_work_item_dimensions", CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, Ty::u32},
    {"max_work_item_sizes", CL_DEVICE_MAX_WORK_ITEM_SIZES, Ty::sizes},
    {"max_work_group_size", CL_DEVICE_MAX_WORK_GROUP_SIZE, Ty::size},
    {"max_clock_frequency", CL_DEVICE_MAX_CLOCK_FREQUENCY, Ty::u32},
    {"address_bits", CL_DEVICE_ADDRESS_BITS, Ty::u32},
    {"max_mem_alloc_size", CL_DEVICE_MAX_MEM_ALLOC_SIZE, Ty::u64},
    {"global_mem_size", CL_DEVICE_GLOBAL_MEM_SIZE, Ty::u64},
    {"global_mem_cache_size", CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, Ty::u64},
    {"local_mem_size", CL_DEVICE_LOCAL_MEM_SIZE, Ty::u64},
    {"max_constant_buffer_size", CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, Ty::u64},
    {"max_parameter_size", CL_DEVICE_MAX_PARAMETER_SIZE, Ty::size},
    {"preferred_vector_width_float", CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, Ty::u32},
    {"single_fp_config", CL_DEVICE_SINGLE_FP_CONFIG, Ty::u64},
    {"image_support", CL_DEVICE_IMAGE_SUPPORT, Ty::boolean},
    {"endian_little", CL_DEVICE_ENDIAN_LITTLE, Ty::boolean},
    {"available", CL_DEVICE_AVAILABLE, Ty::boolean},
    {"compiler_available", CL_DEVICE_COMPILER_AVAILABLE, Ty::boolean},
    {"host_unified_memory", CL_DEVICE_HOST_UNIFIED_MEMORY, Ty::boolean},
    {"profiling_timer_resolution", CL_DEVICE_PROFILING_TIMER_RESOLUTION, Ty::size},
};

constexpr InfoKey kKernelKeys[] = {
    {"work_group_size", CL_KERNEL_WORK_GROUP_SIZE, Ty::size},
    {"compile_work_group_size", CL_KERNEL_COMPILE_WORK_GROUP_SIZE, Ty::sizes},
    {"local_mem_size", CL_KERNEL_LOCAL_MEM_SIZE, Ty::u64},
    {"preferred_work_group_size_multiple", CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, Ty::size},
    {"private_mem_size", CL_KERNEL_PRIVATE_MEM_SIZE, Ty::u64},
};

// A text value without its terminating zero.
std::string textOf(const std::vector<unsigned char>& raw) {
  std::string s(raw.begin(), raw.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

template <class T>
T scalarOf(const std::vector<unsigned char>& raw) {
  T v{};
  std::memcpy(&v, raw.data(), std::min(sizeof v, raw.size()));
  return v;
}

// Converts a raw query result into an information entry; false when the value
// has not the size of its type.
bool decode(const InfoKey& k, const std::vector<unsigned char>& raw, ClInfo& out) {
  out.key = k.key;
  switch (k.ty) {
    case Ty::str:
      out.kind = ClInfo::text;
      out.str = textOf(raw);
      return true;
    case Ty::u32:
    case Ty::boolean:
      if (raw.size() < sizeof(cl_uint)) return false;
      out.num = scalarOf<cl_uint>(raw);
      return true;
    case Ty::u64:
      if (raw.size() < sizeof(cl_ulong)) return false;
      out.num = static_cast<double>(scalarOf<cl_ulong>(raw));
      return true;
    case Ty::size:
      if (raw.size() < sizeof(size_t)) return false;
      out.num = static_cast<double>(scalarOf<size_t>(raw));
      return true;
    case Ty::sizes:
      out.kind = ClInfo::list;
      for (size_t p = 0; p + sizeof(size_t) <= raw.size(); p += sizeof(size_t)) {
        size_t v;
        std::memcpy(&v, raw.data() + p, sizeof v);
        out.nums.push_back(static_cast<double>(v));
      }
      return true;
  }
  return false;
}

// Size first, then the value; false when either query fails.
template <class Query>
bool queryRaw(Query q, std::vector<unsigned char>& raw) {
  size_t size = 0;
  if (q(0, nullptr, &size) != CL_SUCCESS) return false;
  raw.assign(size, 0);
  if (size == 0) return true;
  return q(size, raw.data(), nullptr) == CL_SUCCESS;
}

std::string codeText(cl_int code) { return std::to_string(code); }

// A size or limit in a message: whole numbers without a fraction.
std::string sizeText(double v) { return numText(v); }

[[noreturn]] void failed(const char* fn, cl_int code) { vorlStop(std::string(fn) + ": " + codeText(code)); }

inline cl_int checked(const char* fn, cl_int code) {
  if (code != CL_SUCCESS) failed(fn, code);
  return code;
}

}  // namespace

// ---- binding ----------------------------------------------------------------------

namespace vcl {

std::vector<ClPlatform> clGetPlatforms() {
  std::vector<ClPlatform> out;
  cl_platform_id first[2] = {nullptr, nullptr};
  cl_uint n = 0;
  if (::clGetPlatformIDs(2, first, &n) != CL_SUCCESS || n == 0) return out;
  std::vector<cl_platform_id> ids(n);
  if (n <= 2)
    std::copy(first, first + n, ids.begin());
  else if (::clGetPlatformIDs(n, ids.data(), nullptr) != CL_SUCCESS)
    return out;
  for (cl_platform_id id : ids) {
    ClPlatform p;
    p.id = id;
    auto text = [&](cl_platform_info key, std::string& dst) {
      std::vector<unsigned char> raw;
      if (queryRaw([&](size_t sz, void* v, size_t* ret) { return ::clGetPlatformInfo(id, key, sz, v, ret); }, raw))
        dst = textOf(raw);
    };
    text(CL_PLATFORM_NAME, p.name);
    text(CL_PLATFORM_VENDOR, p.vendor);
    text(CL_PLATFORM_VERSION, p.version);
    text(CL_PLATFORM_PROFILE, p.profile);
    text(CL_PLATFORM_EXTENSIONS, p.extensions);
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<ClDevice> clGetDevices(cl_platform_id platform) {
  std::vector<ClDevice> out;
  cl_uint n = 0;
  if (::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &n) != CL_SUCCESS || n == 0) return out;
  std::vector<cl_device_id> ids(n);
  if (::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, n, ids.data(), nullptr) != CL_SUCCESS) return out;
  for (cl_device_id id : ids) {
    ClDevice d;
    d.id = id;
    d.platform = platform;
    cl_platform_id own = nullptr;
    if (::clGetDeviceInfo(id, CL_DEVICE_PLATFORM, sizeof own, &own, nullptr) == CL_SUCCESS && own) d.platform = own;
    for (const InfoKey& k : kDeviceKeys) {
      std::vector<unsigned char> raw;
      if (!queryRaw([&](size_t sz, void* v, size_t* ret) { return ::clGetDeviceInfo(id, k.param, sz, v, ret); }, raw))
        continue;
      ClInfo e;
      if (decode(k, raw, e)) d.info.push_back(std::move(e));
    }
    if (const ClInfo* wg = findInfo(d.info, "max_work_group_size")) d.max_work_group_size = wg->num;
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<ClInfo> clGetKernelWorkGroupInfo(cl_kernel kernel, cl_device_id device) {
  std::vector<ClInfo> out;
  for (const InfoKey& k : kKernelKeys) {
    std::vector<unsigned char> raw;
    if (!queryRaw(
            [&](size_t sz, void* v, size_t* ret) { return ::clGetKernelWorkGroupInfo(kernel, device, k.param, sz, v, ret); },
            raw))
      continue;
    ClInfo e;
    if (decode(k, raw, e)) out.push_back(std::move(e));
  }
  return out;
}

const ClInfo* findInfo(const std::vector<ClInfo>& info, std::string_view key) {
  for (const ClInfo& e : info)
    if (e.key == key) return &e;
  return nullptr;
}

cl_int CHK(cl_int x) {
  if (x != CL_SUCCESS) vorlStop("OpenCL error code:\t" + codeText(x));
  return x;
}

// The checked calls come from two patterns: a call that returns its error
// code, and a call that returns an object and reports through an error cell.
#define VCL_RESULT_CALL(FN, PARAMS, ARGS) \
  cl_int FN PARAMS { return checked(#FN, ::FN ARGS); }
#define VCL_OBJECT_CALL(TYPE, FN, PARAMS, ARGS) \
  TYPE FN PARAMS {                              \
    cl_int err = CL_SUCCESS;                    \
    TYPE obj = ::FN ARGS;                       \
    checked(#FN, err);                          \
    return obj;                                 \
  }

VCL_RESULT_CALL(clFinish, (cl_command_queue queue), (queue))
VCL_RESULT_CALL(clFlush, (cl_command_queue queue), (queue))
VCL_RESULT_CALL(clReleaseMemObject, (cl_mem obj), (obj))
VCL_RESULT_CALL(clReleaseProgram, (cl_program program), (program))
VCL_RESULT_CALL(clReleaseKernel, (cl_kernel kernel), (kernel))
VCL_RESULT_CALL(clReleaseCommandQueue, (cl_command_queue queue), (queue))
VCL_RESULT_CALL(clReleaseContext, (cl_context context), (context))
VCL_OBJECT_CALL(cl_mem, clCreateBuffer, (cl_context context, cl_mem_flags flags, size_t size),
                (context, flags, size, nullptr, &err))
VCL_OBJECT_CALL(cl_kernel, clCreateKernel, (cl_program program, const char* entry), (program, entry, &err))

#undef VCL_RESULT_CALL
#undef VCL_OBJECT_CALL

cl_int clSetKernelArgRaw(cl_kernel kernel, cl_uint index, size_t size, const void* value) {
  return checked("clSetKernelArg", ::clSetKernelArg(kernel, index, size, value));
}

cl_int clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, const std::vector<size_t>* global_offsets,
                              const std::vector<size_t>& global_sizes, const std::vector<size_t>& local_sizes,
                              double deviceLimit) {
  const size_t dims = global_sizes.size();
  if ((global_offsets && global_offsets->size() != dims) || local_sizes.size() != dims)
    vorlStop(
        "clEnqueueNDRangeKernel: global_sizes must have the same dimension of local_sizes and global_offsets, "
        "unless global_offsets is nil");
  cl_int r = ::clEnqueueNDRangeKernel(queue, kernel, static_cast<cl_uint>(dims),
                                      global_offsets ? global_offsets->data() : nullptr, global_sizes.data(),
                                      local_sizes.data(), 0, nullptr, nullptr);
  if (r != CL_SUCCESS)
    vorlStop("clEnqueueNDRangeKernel: " + codeText(r) + " job size: " +
             (dims ? sizeText(static_cast<double>(global_sizes[0])) : std::string("nil")) + " work unit: " +
             (dims ? sizeText(static_cast<double>(local_sizes[0])) : std::string("nil")) + "(" +
             sizeText(deviceLimit) + ")");
  return r;
}

}  // namespace vcl

// ---- work sizes ---------------------------------------------------------------------

ClWorkSizes clWorkSizes(double kernelLimit, double deviceLimit, double screensize, bool half) {
  ClWorkSizes w;
  w.wku = (kernelLimit > 0 ? kernelLimit : deviceLimit) - 4;
  double scrpart = half ? std::floor(screensize / 2) + 2 : screensize;
  w.calcsize = scrpart;
  if (w.wku < scrpart) {
    if (deviceLimit - 4 < scrpart) {
      scrpart = 2 * w.wku;
      if (scrpart > w.calcsize)
        scrpart = deviceLimit - 4;
      else if (3 * w.wku < w.calcsize)
        scrpart = w.wku;
    }
    w.NumJobs = std::floor(w.calcsize / scrpart) + 1;
    w.leftover = w.calcsize - (w.NumJobs - 1) * scrpart;
    w.worksize = static_cast<size_t>(w.wku);
  } else {
    w.NumJobs = 1;
    w.leftover = 0;
    w.worksize = static_cast<size_t>(scrpart);
  }
  w.scrpart = scrpart;
  w.scrsize = static_cast<size_t>(scrpart);
  return w;
}

// ---- precision ------------------------------------------------------------------------

const char* const kFp64Pragma = "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\n";

std::string kernelDoubleText(const std::string& source) {
  std::string out = kFp64Pragma;
  out.reserve(source.size() + source.size() / 8 + out.size());
  auto word = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  const size_t n = source.size();
  for (size_t p = 0; p < n;) {
    if (!word(source[p])) {
      out += source[p++];
      continue;
    }
    size_t q = p;
    while (q < n && word(source[q])) ++q;
    const std::string_view w(source.data() + p, q - p);
    const bool number = std::isdigit(static_cast<unsigned char>(w[0]));
    const bool hex = w.size() > 1 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    if (w == "float")
      out += "double";
    else if (w == "float2")
      out += "double2";
    else if (number && !hex && (w.back() == 'f' || w.back() == 'F'))
      out.append(w.substr(0, w.size() - 1));  // a single-precision constant
    else
      out.append(w);
    p = q;
  }
  return out;
}

std::string kernelEarlyText(const std::string& source) {
  static const std::string start = "cc.x=xabs; cc.y=ord; zp.x=0; zp.y=0;\n";
  static const std::string test = "\n  abs2=xabs*xabs; ord2=ord*ord;\n  if( colorf == input[6] ) bailchk=1;";
  const size_t a = source.find(start);
  const size_t b = a == std::string::npos ? a : source.find(test, a);
  if (b == std::string::npos) return source;
  std::string out = source;
  out.insert(b,
             "\n  if( input[17] > 0 ) { colorn10 = colorn10 + 1;\n"
             "   if( colorn10 == 0 ) { if( fabs(ord) < input[15] ) { colorf = input[6]; break; } ordp = ord; }\n"
             "   else if( colorn10 > 0 ) { if( fabs(ord - ordp) < input[16] ) {\n"
             "    if( prbchk > 2 ) { colorf = input[6]; break; } prbchk = prbchk + 1; } else ordp = ord; } }");
  out.insert(a + start.size(), " int colorn10 = -(int)input[14]; int prbchk = 0; double ordp = 0;\n");
  return out;
}

bool clUsesDouble(const DrawState& S) {
  if (S.clFloat || !S.cldevice) return false;
  for (const ClDevice& d : S.devices)
    if (d.id == S.cldevice) {
      const ClInfo* ext = vcl::findInfo(d.info, "extensions");
      return ext && ext->str.find("cl_khr_fp64") != std::string::npos;
    }
  return false;
}

std::string clKernelText(const DrawState& S) {
  std::string src = kernelSource(S);
  return clUsesDouble(S) ? kernelEarlyText(kernelDoubleText(src)) : src;
}

// ---- start-up -------------------------------------------------------------------------

namespace {

double rowWidth(const DrawState& S) { return clRowWidth(S); }

// Work-items per work-group of a row launch: a 1440-point row is 23 groups,
// which a CPU device spreads over its cores.
constexpr double kRowGroup = 64;

void releaseIf(cl_mem& m) {
  if (m) vcl::clReleaseMemObject(m);
  m = nullptr;
}

}  // namespace

double clRowWidth(const DrawState& S) { return S.screensize.value_or(890); }

namespace {

// ", <name>" of a device, when it has one.
std::string deviceName(const ClDevice& d) {
  const ClInfo* name = vcl::findInfo(d.info, "name");
  return name && !name->str.empty() ? ", " + name->str : "";
}

// Whether the device is a processor (CL_DEVICE_TYPE_CPU).
bool isProcessor(const ClDevice& d) {
  const ClInfo* t = vcl::findInfo(d.info, "type");
  return t && (static_cast<unsigned long long>(t->num) & CL_DEVICE_TYPE_CPU) != 0;
}

// Why there is no device idx (0-based) to open.
std::string noDeviceReason(const DrawState& S, int idx) {
  cl_uint platforms = 0;
  const cl_int err = ::clGetPlatformIDs(0, nullptr, &platforms);
  if (err != CL_SUCCESS || platforms == 0)
    return "no OpenCL platform (clGetPlatformIDs: " + codeText(err) + (err == CL_SUCCESS ? ", none listed" : "") +
           ")";
  if (S.devices.empty()) return "no OpenCL device on the " + std::to_string(platforms) + " platform(s)";
  std::string found;
  for (size_t k = 0; k < S.devices.size(); ++k) {
    const ClInfo* name = vcl::findInfo(S.devices[k].info, "name");
    found += (k ? "; " : "") + std::to_string(k + 1) + (name ? " " + name->str : "");
  }
  return "there is no device " + std::to_string(idx + 1) + " (" + std::to_string(S.devices.size()) +
         " found: " + found + ")";
}

}  // namespace

void clGpuOptions(DrawState& S) {
  for (int n = 6; n <= 40; ++n) {
    auto a = argsAt(S, n);
    if (!a) continue;
    size_t p = a->find("-gpu");
    if (p == std::string::npos) continue;
    S.UseCL = true;
    std::string rest = a->substr(p + 4);
    if (rest.find("all") != std::string::npos) {
      S.devidn = -1;
      S.devidx = 0;
      S.devNamed = true;
    } else if (auto v = toNumber(rest)) {
      S.devidn = 0;
      S.devidx = std::max(0.0, std::fabs(std::trunc(*v)) - 1);
      S.devNamed = true;
    } else {
      S.devidn = 0;
      S.devidx = 0;
    }
    return;
  }
}

int clDeviceIndex(const DrawState& S) {
  if (S.devidn == -1) {
    // Every image part its own device, round the listed devices; the
    // remainder is taken towards minus infinity (part 0 takes the last).
    const long n = static_cast<long>(S.devn);
    if (n < 1) return 0;
    long r = (static_cast<long>(S.part) - 1) % n;
    if (r < 0) r += n;
    return static_cast<int>(r);
  }
  return static_cast<int>(S.devidx);
}

void clStartup(DrawState& S) {
  // 1. The binding is the linked ICD loader; its compiler is unloaded once
  // (unchecked).
  ::clUnloadCompiler();
  // 2. Every device of every platform.
  S.devices.clear();
  for (const ClPlatform& p : vcl::clGetPlatforms())
    for (ClDevice& d : vcl::clGetDevices(p.id)) S.devices.push_back(std::move(d));
  S.devn = static_cast<double>(S.devices.size());
  // 3., 4. The device of this process; unless a device is named, the
  // first one that is no processor (a graphics card before POCL).
  if (!S.devNamed)
    for (size_t k = 0; k < S.devices.size(); ++k)
      if (!isProcessor(S.devices[k])) {
        S.devidx = static_cast<double>(k);
        break;
      }
  const int idx = clDeviceIndex(S);
  if (idx < 0 || idx >= static_cast<int>(S.devices.size())) {
    printLine("Error loading CL device: " + noDeviceReason(S, idx));
    S.UseCL = false;
    return;
  }
  const ClDevice& dev = S.devices[idx];
  // 5. A context for that device on its own platform, whatever its type.
  cl_int err = CL_SUCCESS;
  cl_context_properties props[] = {CL_CONTEXT_PLATFORM, reinterpret_cast<cl_context_properties>(dev.platform), 0};
  cl_device_id id = dev.id;
  S.context = ::clCreateContext(props, 1, &id, nullptr, nullptr, &err);
  if (err != CL_SUCCESS || !S.context) {
    printLine("Error loading CL device : " + codeText(err) + " (clCreateContext for device " +
              std::to_string(idx + 1) + deviceName(dev) + ")");
    if (S.context) ::clReleaseContext(S.context);
    S.context = nullptr;
    S.UseCL = false;
    return;
  }
  // 6. One in-order queue.
  S.queue = ::clCreateCommandQueue(S.context, id, 0, &err);
  if (err != CL_SUCCESS || !S.queue) {
    printLine("Error queing CL device : " + codeText(err) + " (clCreateCommandQueue for device " +
              std::to_string(idx + 1) + deviceName(dev) + ")");
    if (S.queue) ::clReleaseCommandQueue(S.queue);
    ::clReleaseContext(S.context);
    S.queue = nullptr;
    S.context = nullptr;
    S.UseCL = false;
    return;
  }
  S.cldevice = id;
  S.clOnProcessor = isProcessor(dev);
  // 7. Host arrays and the two buffer sets, one row wide.
  const double width = rowWidth(S);
  S.calcsize = width;
  const size_t n = static_cast<size_t>(std::max(1.0, width));
  S.data.assign(20, 0.0f);
  S.data64.assign(20, 0.0);
  S.results.assign(n, 0);
  S.xreal.assign(n, 0.0f);
  S.yreal.assign(n, 0.0f);
  S.x2real.assign(n, 0.0f);
  S.y2real.assign(n, 0.0f);
  S.input = vcl::clCreateBuffer(S.context, CL_MEM_READ_ONLY, sizeof(float) * S.data.size());
  for (int set = 0; set < 2; ++set) {
    S.output[set] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(cl_uint) * n);
    S.xoutput[set] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(float) * n);
    S.youtput[set] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(float) * n);
    S.x2output[set] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(float) * n);
    S.y2output[set] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(float) * n);
  }
  S.work_group_size = dev.max_work_group_size;
  S.scrsize = {n};
  S.worksize = {static_cast<size_t>(S.work_group_size)};
}

bool clWanted(const DrawState& S) {
  if (!S.UseCL || !S.queue || !S.fract || S.recolor) return false;
  if (S.cmfu && !S.cmfu->empty()) return true;
  const int t = static_cast<int>(S.t);
  return t >= 0 && t < static_cast<int>(S.cmf.size()) && !S.cmf[t].empty();
}

// A processor device (POCL) computes the rows one point per work-item, on
// every core; the processor's own lanes compute several points per
// instruction on one core, except the functions without a vector form
// (sin, log, ...), which go lane by lane. Measured here (processor time of
// the device, all cores together, against the processor's own): z^2 7
// times, c_sin(z)*z 2.4 times, the four functions of 2711 1.8 times — on two
// cores the device only pays from about three such functions. So a formula
// with at most two stays on the processor, unless the device is named or
// the value file (which only the device's rows write) is asked for; the run
// says so once.
bool clLeaveToProcessor(DrawState& S) {
  if (!S.clOnProcessor || S.devNamed || S.fractOutput || !S.cmfu || S.cmfu->empty()) return false;
  const int slow = formulaOpsLaneByLane(S);
  if (slow < 0) return false;
  const int idx = clDeviceIndex(S);
  double units = 1;
  if (idx >= 0 && idx < static_cast<int>(S.devices.size()))
    if (const ClInfo* u = vcl::findInfo(S.devices[idx].info, "max_compute_units")) units = u->num;
  if (slow >= 3 && units >= 2) return false;
  if (!S.clSaidProcessor) {
    S.clSaidProcessor = true;
    std::string name;
    if (idx >= 0 && idx < static_cast<int>(S.devices.size())) name = deviceName(S.devices[idx]);
    endOpenLine();
    printLine("OpenCL: device " + std::to_string(idx + 1) + (name.empty() ? "" : " (" + name.substr(2) + ")") +
              " is this processor; the formula runs faster in the processor's own lanes: drawn on the processor "
              "(-gpu" + std::to_string(idx + 1) + " draws on the device)");
  }
  return true;
}

// ---- per image ------------------------------------------------------------------------

void clFillInput(DrawState& S) {
  if (S.data.size() < 20) S.data.assign(20, 0.0f);
  if (S.data64.size() < 20) S.data64.assign(20, 0.0);
  double* d = S.data64.data();
  const Cx& p = S.FractCombo2 ? S.p4 : S.p1;
  // The row's first point is the one the host's x operation computes first:
  // one step right of the row's start.
  d[0] = (S.part > 1 ? S.c0 : S.xmin) + S.dx;
  d[1] = S.d0;
  d[2] = S.dx;
  d[3] = S.ix;
  d[4] = S.iy;
  d[5] = S.bailout;
  // The iteration limit of the host (a "colours+limit" pattern's larger
  // limit included), so that both draw the same counts.
  d[6] = S.maxiter > 0 ? S.maxiter : S.colorR;
  d[7] = S.fractN;
  d[8] = S.test.value_or(0);
  d[9] = p.r;
  d[10] = p.pair ? p.i : 0;
  d[11] = S.fractype;
  d[12] = S.k3;
  d[13] = 0;
  // The host's early-inside test (kernels in double only): after maxit
  // steps, |Im z| below bail, or four small changes of Im z below minit.
  d[14] = S.maxit;
  d[15] = S.bail;
  d[16] = S.minit;
  d[17] = S.EarlyBail ? 1 : 0;
  for (int k = 0; k < 20; ++k) S.data[k] = static_cast<float>(d[k]);
}

namespace {

void releaseKernels(DrawState& S) {
  for (size_t j = S.kernel.size(); j-- > 1;)
    if (S.kernel[j]) {
      vcl::clReleaseKernel(S.kernel[j]);
      S.kernel[j] = nullptr;
    }
  S.kernel.clear();
  for (ClSlot& sl : S.slots)
    if (sl.kernel) {
      vcl::clReleaseKernel(sl.kernel);
      sl.kernel = nullptr;
    }
  if (S.program) vcl::clReleaseProgram(S.program);
  S.program = nullptr;
}


}  // namespace

namespace {

// The build log of the program for the device (empty when there is none).
std::string buildLog(cl_program program, cl_device_id device) {
  size_t size = 0;
  std::string log;
  if (::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || size == 0)
    return log;
  log.assign(size, '\0');
  if (::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, log.data(), nullptr) != CL_SUCCESS)
    log.clear();
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}

// Runs f with standard error going to a temporary file; returns what was
// written there.
template <class F>
std::string stderrOf(F f) {
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  const int saved = tmp ? ::dup(2) : -1;
  if (saved >= 0 && ::dup2(::fileno(tmp), 2) < 0) {
    ::close(saved);
    f();
    std::fclose(tmp);
    return "";
  }
  f();
  std::string out;
  if (saved >= 0) {
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  }
  if (tmp) std::fclose(tmp);
  return out;
}

// The formula the kernel of the image comes from: the one given with -cl:,
// else the method's own text.
std::string formulaOfImage(const DrawState& S) {
  if (S.cmfu && !S.cmfu->empty()) return *S.cmfu;
  const double t = S.t;
  if (t >= 0 && t < static_cast<double>(S.cmf.size())) return S.cmf[static_cast<size_t>(t)];
  return "";
}

}  // namespace

void clBuildKernels(DrawState& S, const std::string& source) {
  // 1. The previous program and its kernels.
  releaseKernels(S);
  const double start = vorlTime();
  // 4. The program from the one source text, which also goes to "fract.cl".
  cl_int err = CL_SUCCESS;
  const char* text = source.c_str();
  const size_t len = source.size();
  S.program = ::clCreateProgramWithSource(S.context, 1, &text, &len, &err);
  if (FILE* f = std::fopen("fract.cl", "w")) {
    std::fwrite(source.data(), 1, source.size(), f);
    std::fclose(f);
  }
  vcl::CHK(err);
  if (!S.program) vorlStop("clCreateProgramWithSource: no program");
  // 5. Build; a failure shows the compiler's log and the formula. What the
  // compiler writes on standard error itself ("1 warning generated.") goes
  // with the log: shown when the build fails or with "debug".
  std::string said = stderrOf([&] { err = ::clBuildProgram(S.program, 0, nullptr, nullptr, nullptr, nullptr); });
  if (err != CL_SUCCESS || bool(S.DebugInfo)) {
    std::string log = buildLog(S.program, S.cldevice);
    if (!said.empty() && log.find(said) == std::string::npos) log += (log.empty() ? "" : "\n") + said;
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ')) log.pop_back();
    if (err != CL_SUCCESS) {
      endOpenLine();
      printLine(log);
      const std::string text = formulaOfImage(S);
      methodStop("\n clBuildProgram: " + codeText(err) + (text.empty() ? "" : "\n the formula: " + text));
    }
    if (!log.empty()) {
      endOpenLine();
      printLine(log);
    }
  }
  S.clBuildTime = std::floor(vorlTime() - start);
  S.clDouble = source.rfind(kFp64Pragma, 0) == 0;
  // 6. The first kernel.
  S.kernel.assign(2, nullptr);
  S.kernel[1] = vcl::clCreateKernel(S.program, "FractJulia");
  // 7. Work-groups of a row: small enough that a row spreads over every
  // compute unit, a multiple of what the kernel prefers.
  double kernelLimit = 0, multiple = 0;
  auto info = vcl::clGetKernelWorkGroupInfo(S.kernel[1], S.cldevice);
  if (const ClInfo* wg = vcl::findInfo(info, "work_group_size")) kernelLimit = wg->num;
  if (const ClInfo* m = vcl::findInfo(info, "preferred_work_group_size_multiple")) multiple = m->num;
  double limit = kernelLimit > 0 ? kernelLimit : S.work_group_size;
  if (!(limit >= 1)) limit = 1;
  double wku = std::min(limit, kRowGroup);
  if (multiple >= 1 && multiple <= wku) wku = std::floor(wku / multiple) * multiple;
  const double oldJobs = S.NumJobs;
  const double width = std::min(rowWidth(S), static_cast<double>(S.results.size()));
  S.wku = wku;
  S.scrpart = width;
  S.calcsize = width;
  S.NumJobs = std::ceil(width / wku);
  S.leftover = 0;
  S.worksize = {static_cast<size_t>(wku)};
  S.scrsize = {static_cast<size_t>(S.NumJobs * wku)};
  // 8. Report (first part only).
  if (S.part < 2) {
    if (S.NumJobs != oldJobs)
      printText(" work unit " + numText(static_cast<double>(S.worksize[0])) + "(" + numText(S.scrpart) + ")" +
                numText(S.calcsize) + "/" + numText(S.NumJobs));
    printText(" build time ~" + numText(S.clBuildTime) + "run time ");
  }
  // 9. A kernel for every slot of the rows in flight.
  clMakeSlots(S);
}

void clMakeSlots(DrawState& S) {
  const size_t rows = static_cast<size_t>(std::max(1.0, S.clTileRows));
  const size_t n = S.results.size();
  if (S.slots.size() != rows) {
    for (ClSlot& sl : S.slots) {
      releaseIf(sl.in);
      for (cl_mem& m : sl.out) releaseIf(m);
      if (sl.kernel) vcl::clReleaseKernel(sl.kernel);
      sl.kernel = nullptr;
    }
    S.slots.assign(rows, ClSlot{});
  }
  // Buffers are made once, wide enough for double values.
  for (ClSlot& sl : S.slots) {
    if (!sl.in) {
      sl.in = vcl::clCreateBuffer(S.context, CL_MEM_READ_ONLY, sizeof(double) * 20);
      sl.out[0] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(cl_uint) * n);
      for (int k = 1; k < 5; ++k) sl.out[k] = vcl::clCreateBuffer(S.context, CL_MEM_WRITE_ONLY, sizeof(double) * n);
    }
    if (sl.kernel) vcl::clReleaseKernel(sl.kernel);
    sl.kernel = vcl::clCreateKernel(S.program, "FractJulia");
    vcl::clSetKernelArg(sl.kernel, 0, sl.in);
    vcl::clSetKernelArg(sl.kernel, 1, sl.out[0]);
    vcl::clSetKernelArg(sl.kernel, 2, static_cast<cl_uint>(n));
    for (int k = 1; k < 5; ++k) vcl::clSetKernelArg(sl.kernel, static_cast<cl_uint>(k + 2), sl.out[k]);
    vcl::clSetKernelArg(sl.kernel, 7, cl_uint(0));
  }
  S.tileCounts.assign(rows * n, 0);
  S.tileVals.assign(4 * rows * n, 0.0);
  S.clQueued = 0;
}

// ---- rows ---------------------------------------------------------------------------------

void clRowsBegin(DrawState& S) {
  S.jb = 0;
  S.NotFirstLine = false;
  S.clImage = true;
  S.clQueued = 0;
}

void clRow(DrawState& S) {
  if (S.slots.empty()) clMakeSlots(S);
  const int s = static_cast<int>(S.clQueued);
  ClSlot& sl = S.slots[static_cast<size_t>(s)];
  // 1. The row's coordinates, into the slot's own input block.
  const double x0 = (S.part > 1 ? S.c0 : S.xmin) + S.dx;
  S.data64[0] = x0;
  S.data64[1] = S.d0;
  S.data[0] = static_cast<float>(x0);
  S.data[1] = static_cast<float>(S.d0);
  const bool dbl = bool(S.clDouble);
  if (dbl) {
    // Values the caller changed in the single-precision block carry over.
    for (size_t k = 2; k < 20; ++k)
      if (static_cast<float>(S.data64[k]) != S.data[k]) S.data64[k] = S.data[k];
  }
  vcl::CHK(::clEnqueueWriteBuffer(S.queue, sl.in, CL_TRUE, 0, (dbl ? sizeof(double) : sizeof(float)) * 20,
                                  dbl ? static_cast<const void*>(S.data64.data()) : S.data.data(), 0, nullptr,
                                  nullptr));
  // 2. The points of the row, in work-groups the device spreads over its
  // compute units.
  const double width = static_cast<double>(S.results.size());
  const double n = S.clRowN > 0 ? std::min(S.clRowN, width) : std::min(rowWidth(S), width);
  const size_t wg = S.worksize.empty() || S.worksize[0] == 0 ? 1 : S.worksize[0];
  const size_t groups = (static_cast<size_t>(n) + wg - 1) / wg;
  vcl::clSetKernelArg(sl.kernel, 2, static_cast<cl_uint>(n));
  if (groups > 0) {
    std::vector<size_t> global{groups * wg}, local{wg};
    vcl::clEnqueueNDRangeKernel(S.queue, sl.kernel, nullptr, global, local, S.work_group_size);
  }
  vcl::clFlush(S.queue);
  // 3. Where the row goes.
  pointOp(S, S.yord, static_cast<int>(S.t), S.b, S.bErr);
  sl.b = S.b;
  sl.z = S.z;
  sl.it = S.it;
  sl.a = S.a;
  sl.n = n;
  S.clLineZ = S.z;
  S.NotFirstLine = true;
  S.clQueued = s + 1;
  // 4. A full tile is read back and drawn. Rows of a text part go out one
  // behind the launch, each after the line break of the next ring.
  if (!S.Im && S.clQueued >= 2)
    clDrawRows(S, 1);
  else if (S.clQueued >= static_cast<double>(S.slots.size()))
    clDrawRows(S, static_cast<int>(S.clQueued));
}

void clDrawRows(DrawState& S, int rows) {
  rows = std::min(rows, static_cast<int>(S.clQueued));
  if (rows <= 0) return;
  const size_t width = S.results.size();
  const bool dbl = bool(S.clDouble);
  cl_command_queue q = S.queue;
  thread_local std::vector<float> single;
  if (!dbl) single.resize(4 * width * static_cast<size_t>(rows));
  for (int s = 0; s < rows; ++s) {
    const ClSlot& sl = S.slots[static_cast<size_t>(s)];
    const size_t n = static_cast<size_t>(sl.n);
    if (n == 0) continue;
    vcl::CHK(::clEnqueueReadBuffer(q, sl.out[0], CL_FALSE, 0, sizeof(cl_uint) * n, S.tileCounts.data() + s * width, 0,
                                   nullptr, nullptr));
    for (int k = 1; k < 5; ++k) {
      void* dst = dbl ? static_cast<void*>(S.tileVals.data() + (4 * s + (k - 1)) * width)
                      : static_cast<void*>(single.data() + (4 * s + (k - 1)) * width);
      vcl::CHK(::clEnqueueReadBuffer(q, sl.out[k], CL_FALSE, 0, (dbl ? sizeof(double) : sizeof(float)) * n, dst, 0,
                                     nullptr, nullptr));
    }
  }
  vcl::clFinish(q);
  if (!dbl)
    for (int s = 0; s < rows; ++s) {
      const size_t n = static_cast<size_t>(S.slots[static_cast<size_t>(s)].n);
      for (int k = 0; k < 4; ++k) {
        const size_t o = (4 * s + k) * width;
        for (size_t p = 0; p < n; ++p) S.tileVals[o + p] = single[o + p];
      }
    }
  for (int s = 0; s < rows; ++s) FractClLine(S, s);
  // Rows still in flight move to the front.
  const int queued = static_cast<int>(S.clQueued);
  for (int s = rows; s < queued; ++s) std::swap(S.slots[static_cast<size_t>(s - rows)], S.slots[static_cast<size_t>(s)]);
  S.clQueued = queued - rows;
}

namespace {

// A number in its shortest form (up to 14 significant digits).
std::string shortText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt("%.14g", v);
}

inline double cut4(double v) { return std::fabs(v) < 64 ? std::floor(v * 10000) / 10000 : v; }

inline double cap6(double v) { return v > 1000000 ? 999999 : v < -1000000 ? -999999 : v; }

void replaceAllIn(std::string& s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

}  // namespace

std::string clPointText(double colorf, double abs, double ord, bool cut) {
  if (cut) {
    abs = cut4(abs);
    ord = cut4(ord);
  }
  std::string s = shortText(colorf) + "," + shortText(abs) + "," + shortText(ord) + " ";
  if (s.find('a') != std::string::npos)
    replaceAllIn(s, "nan", "0");
  else if (s.find('e') != std::string::npos)
    s = shortText(colorf) + "," + shortText(cap6(abs)) + "," + shortText(cap6(ord)) + " ";
  return s;
}

void FractClLine(DrawState& S, int s) {
  const ClSlot& sl = S.slots[static_cast<size_t>(s)];
  const size_t width = S.results.size();
  const size_t n = static_cast<size_t>(sl.n);
  const unsigned* counts = S.tileCounts.data() + s * width;
  const double* xr = S.tileVals.data() + (4 * s) * width;
  const double* yr = xr + width;
  const double* x2r = yr + width;
  const double* y2r = x2r + width;
  // Colour and draw, or write, every point, with the host's skip rule.
  const double limit = S.maxiter > 0 ? S.maxiter : S.colorR;
  const double it0 = S.it, z0 = S.z, b0 = S.b;
  S.z = sl.z;
  S.b = sl.b;
  gdImagePtr im = S.Im;
  int y = 0;
  const bool rowOk = toPix(sl.b, y);
  const bool plain = im && S.ColorShade <= 0 && S.texture.empty();
  const FractalSkip skip = fractalSkip(S);
  FILE* vf = S.fractfile;
  std::string line;
  for (size_t k = 0; k < n; ++k) {
    const double cf = counts[k];
    S.colorf = cf;
    S.abs = xr[k];
    S.ord = yr[k];
    S.abs2 = x2r[k];
    S.ord2 = y2r[k];
    if (cf < 1 || cf > limit) printText(" " + numText(s));
    const int x = static_cast<int>(sl.a) + 1 + static_cast<int>(k);
    if (im) {
      if (!skip.skips(cf)) {
        const int ci = static_cast<int>(cf);
        if (plain) {
          if (hasColorA(S, ci) && rowOk) putPixel(im, x, y, static_cast<int>(S.colorA[ci]));
        } else if (hasColorA(S, ci)) {
          S.it = sl.it + static_cast<double>(k);
          VorlColor(S);
          if (rowOk && S.color) putPixel(im, x, y, static_cast<int>(*S.color));
        }
      }
    } else {
      S.abs = cut4(S.abs);
      S.ord = cut4(S.ord);
      if (S.filedout) {
        line = clPointText(cf, S.abs, S.ord, false);
        std::fputs(line.c_str(), S.filedout);
      }
    }
    if (vf) {
      line = shortText(cf) + "," + shortText(S.abs) + "," + shortText(S.ord) + " ";
      std::fputs(line.c_str(), vf);
    }
  }
  if (vf) std::fputc('\n', vf);
  S.it = it0;
  S.z = z0;
  S.b = b0;
}

void clImageEnd(DrawState& S) {
  if (!S.clImage) return;
  // In a text file the last row gets a line of its own, as every other row.
  if (!S.Im && S.filedout && S.clQueued > 0) std::fputc('\n', S.filedout);
  clDrawRows(S, static_cast<int>(S.clQueued));
  if (S.fractfile) std::fclose(S.fractfile);
  S.fractfile = nullptr;
  S.clImage = false;
}

void clImageAbandon(DrawState& S) {
  if (S.queue) ::clFinish(S.queue);
  S.clQueued = 0;
  if (S.fractfile) std::fclose(S.fractfile);
  S.fractfile = nullptr;
  S.clImage = false;
}

// ---- end of the run ------------------------------------------------------------------

void clRelease(DrawState& S) {
  if (S.fractfile) std::fclose(S.fractfile);
  S.fractfile = nullptr;
  releaseKernels(S);
  for (ClSlot& sl : S.slots) {
    releaseIf(sl.in);
    for (cl_mem& m : sl.out) releaseIf(m);
  }
  S.slots.clear();
  releaseIf(S.input);
  for (int set = 1; set >= 0; --set) {
    releaseIf(S.output[set]);
    releaseIf(S.xoutput[set]);
    releaseIf(S.youtput[set]);
    releaseIf(S.x2output[set]);
    releaseIf(S.y2output[set]);
  }
  if (S.queue) vcl::clReleaseCommandQueue(S.queue);
  S.queue = nullptr;
  if (S.context) vcl::clReleaseContext(S.context);
  S.context = nullptr;
  S.cldevice = nullptr;
  S.fractalFormula.reset();
  S.clImage = false;
}
