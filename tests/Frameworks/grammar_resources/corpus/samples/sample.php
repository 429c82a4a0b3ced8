<!DOCTYPE html>
<html>
<head><title><?= htmlspecialchars($title) ?></title></head>
<body>
<?php
declare(strict_types=1);
namespace App\Models;

use App\Contracts\{Storable, Printable};

/**
 * A documented class.
 * @param string $name
 */
final class User extends Model implements Storable
{
    public const TABLE = 'users';
    private ?string $email = null;

    public function __construct(private string $name, int ...$ids) {}

    public static function find(int $id): ?self
    {
        $sql = "SELECT * FROM {$this->table} WHERE id = $id";
        $rows = array_map(fn($r) => $r['name'] ?? 'none', $rows);
        return match(true) { $id > 0 => new self("x"), default => null };
    }
}
$heredoc = <<<EOT
Name: {$user->name} and $value
EOT;
$nowdoc = <<<'EOT'
raw $text
EOT;
// comment
# another comment
?>
<p class="x"><?php echo $a; ?></p>
</body>
</html>
