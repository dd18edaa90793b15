#pragma once
// A glTF document built field by field for the core's glTF tests: accessors over one binary buffer, and
// the container written either as GLB or as JSON glTF with the buffer as a base64 data URI (or, to test a
// refusal, as an external file name).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_gltf {

inline constexpr int Float = 5126, UnsignedByte = 5121, UnsignedShort = 5123, UnsignedInt = 5125;

class Document {
public:
	Document()
	{
		doc["asset"] = { { "version", "2.0" } };
	}

	/// Appends an accessor of `count` elements of `type` ("SCALAR", "VEC3", ...) over the raw bytes.
	int Accessor(const void *data, size_t bytes, int componentType, size_t count, const char *type, bool normalized = false)
	{
		while (bin.size() % 4 != 0)
			bin.push_back(0);
		const size_t offset = bin.size();
		bin.insert(bin.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + bytes);
		doc["bufferViews"].push_back({ { "buffer", 0 }, { "byteOffset", offset }, { "byteLength", bytes } });
		nlohmann::json accessor = { { "bufferView", doc["bufferViews"].size() - 1 }, { "componentType", componentType }, { "count", count }, { "type", type } };
		if (normalized)
			accessor["normalized"] = true;
		doc["accessors"].push_back(accessor);
		return static_cast<int>(doc["accessors"].size()) - 1;
	}
	int Floats(const std::vector<float> &v, const char *type, size_t components)
	{
		return Accessor(v.data(), v.size() * sizeof(float), Float, v.size() / components, type);
	}
	template <typename T>
	int Ints(const std::vector<T> &v, int componentType, const char *type, size_t components)
	{
		return Accessor(v.data(), v.size() * sizeof(T), componentType, v.size() / components, type);
	}
	/// An embedded image in a buffer view; returns the texture's index.
	int Image(const std::vector<uint8_t> &bytes, const char *mime)
	{
		while (bin.size() % 4 != 0)
			bin.push_back(0);
		const size_t offset = bin.size();
		bin.insert(bin.end(), bytes.begin(), bytes.end());
		doc["bufferViews"].push_back({ { "buffer", 0 }, { "byteOffset", offset }, { "byteLength", bytes.size() } });
		doc["images"].push_back({ { "bufferView", doc["bufferViews"].size() - 1 }, { "mimeType", mime } });
		doc["textures"].push_back({ { "source", doc["images"].size() - 1 } });
		return static_cast<int>(doc["textures"].size()) - 1;
	}

	/// A triangle mesh of the positions (normals +y), optionally indexed; returns the mesh index.
	int TriangleMesh(const std::vector<float> &positions, const std::vector<uint16_t> &indices = {}, int material = -1)
	{
		std::vector<float> normals;
		for (size_t i = 0; i < positions.size() / 3; ++i)
			normals.insert(normals.end(), { 0, 1, 0 });
		nlohmann::json primitive = { { "attributes", { { "POSITION", Floats(positions, "VEC3", 3) }, { "NORMAL", Floats(normals, "VEC3", 3) } } } };
		if (!indices.empty())
			primitive["indices"] = Ints(indices, UnsignedShort, "SCALAR", 1);
		if (material >= 0)
			primitive["material"] = material;
		doc["meshes"].push_back({ { "primitives", nlohmann::json::array({ primitive }) } });
		return static_cast<int>(doc["meshes"].size()) - 1;
	}
	int Node(nlohmann::json node)
	{
		doc["nodes"].push_back(std::move(node));
		return static_cast<int>(doc["nodes"].size()) - 1;
	}

	std::vector<uint8_t> Glb() const
	{
		nlohmann::json d = doc;
		if (!bin.empty())
			d["buffers"] = nlohmann::json::array({ { { "byteLength", bin.size() } } });
		std::string json = d.dump();
		while (json.size() % 4 != 0)
			json.push_back(' ');
		std::vector<uint8_t> body = bin;
		while (body.size() % 4 != 0)
			body.push_back(0);
		std::vector<uint8_t> out;
		const auto u32 = [&out](uint32_t v) {
			for (int i = 0; i < 4; ++i)
				out.push_back(static_cast<uint8_t>(v >> (8 * i)));
		};
		const size_t total = 12 + 8 + json.size() + (body.empty() ? 0 : 8 + body.size());
		out.insert(out.end(), { 'g', 'l', 'T', 'F' });
		u32(2);
		u32(static_cast<uint32_t>(total));
		u32(static_cast<uint32_t>(json.size()));
		u32(0x4E4F534A);
		out.insert(out.end(), json.begin(), json.end());
		if (!body.empty()) {
			u32(static_cast<uint32_t>(body.size()));
			u32(0x004E4942);
			out.insert(out.end(), body.begin(), body.end());
		}
		return out;
	}

	/// JSON glTF: the buffer as a base64 data URI, or named as the external file `uri` when given.
	std::vector<uint8_t> Json(const std::string &uri = {}) const
	{
		nlohmann::json d = doc;
		d["buffers"] = nlohmann::json::array({ { { "byteLength", bin.size() }, { "uri", uri.empty() ? "data:application/octet-stream;base64," + Base64(bin) : uri } } });
		const std::string text = d.dump();
		return { text.begin(), text.end() };
	}

	nlohmann::json doc;
	std::vector<uint8_t> bin;

private:
	static std::string Base64(const std::vector<uint8_t> &bytes)
	{
		static const char *table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		std::string out;
		for (size_t i = 0; i < bytes.size(); i += 3) {
			const uint32_t v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
			out.push_back(table[v >> 18 & 63]);
			out.push_back(table[v >> 12 & 63]);
			out.push_back(i + 1 < bytes.size() ? table[v >> 6 & 63] : '=');
			out.push_back(i + 2 < bytes.size() ? table[v & 63] : '=');
		}
		return out;
	}
};

/// One triangle at the origin with normals up.
inline const std::vector<float> Triangle { 0, 0, 0, 1, 0, 0, 0, 0, 1 };

} // namespace test_gltf
